#pragma once
// The general pasteboard: strings, images and typed data kept in the
// process. When the window host runs with a display, strings, pictures and
// picture bytes (JPEG, PNG, HEIC, TIFF, GIF) also go to the desktop's
// clipboard, and a picture copied in another program is read from there.
// Files go there as a file manager copies them, each kept in the
// pasteboard's own folder for as long as the clipboard may need it.

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;

class UIPasteboard {
public:
    static UIPasteboard* generalPasteboard();
    std::optional<std::string> string() const;
    void setString(const std::string& s);
    std::vector<std::string> strings() const;
    /// The first picture: the desktop clipboard's when it holds one, else one
    /// set here (as an image or as picture bytes).
    std::shared_ptr<UIImage> image() const;
    void setImage(std::shared_ptr<UIImage> image);
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
    void setImages(std::vector<std::shared_ptr<UIImage>> images);
    void setDataForPasteboardType(const NSData& data, const std::string& type);
    /// Files (file URLs; other addresses go on as text). Each file is kept in
    /// the pasteboard's folder (<data>/Library/Clipboard, linked or copied
    /// there; it holds the last copy's files only), so that a paste finds it
    /// after the app cleared its temporary files or quit; the desktop gets the
    /// kept files' list as a file manager copies files.
    void setURLs(const std::vector<NSURL>& urls);
    /// The kept files of the last setURLs (empty after any other content was set).
    const std::vector<NSURL>& URLs() const { return urls_; }
    std::optional<NSData> dataForPasteboardType(const std::string& type) const;
    bool hasStrings() const { return string().has_value(); }
    bool hasImages() const;
    long changeCount() const { return changeCount_; }
    long numberOfItems() const;
    void clear();

private:
    void changed();
    std::optional<std::string> string_;
    std::vector<std::shared_ptr<UIImage>> images_;
    std::map<std::string, NSData> data_;
    std::vector<NSURL> urls_;
    long changeCount_ = 0;
};
