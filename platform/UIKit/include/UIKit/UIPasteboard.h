#pragma once
// The general pasteboard: strings, images and typed data kept in the
// process; strings also go to the desktop clipboard when the window host
// runs with a display.

#include <Foundation/NSData.h>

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
    std::shared_ptr<UIImage> image() const { return images_.empty() ? nullptr : images_.front(); }
    void setImage(std::shared_ptr<UIImage> image);
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
    void setImages(std::vector<std::shared_ptr<UIImage>> images);
    void setDataForPasteboardType(const NSData& data, const std::string& type);
    std::optional<NSData> dataForPasteboardType(const std::string& type) const;
    bool hasStrings() const { return string().has_value(); }
    bool hasImages() const { return !images_.empty(); }
    long changeCount() const { return changeCount_; }
    long numberOfItems() const;
    void clear();

private:
    void changed();
    std::optional<std::string> string_;
    std::vector<std::shared_ptr<UIImage>> images_;
    std::map<std::string, NSData> data_;
    long changeCount_ = 0;
};
