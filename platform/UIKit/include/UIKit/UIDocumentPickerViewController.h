#pragma once
// The file chooser: a full-screen list of one folder of the user's files,
// folders first, then the files of the asked-for types, each a row. A folder
// row opens that folder, "‹" goes to the parent, a file row picks the file.
// With multiple selection, file rows toggle and Open picks the marked files.
// The delegate hears the picked files' URLs once, or a cancel; the chooser
// then goes away. Hidden files are not listed.

#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIDocumentPickerViewController;
class UILabel;
class UIScrollView;

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController* picker,
                                                      const std::vector<NSURL>& urls) = 0;
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController*) {}
};

class UIDocumentPickerViewController : public UIViewController {
public:
    /// Lists files that conform to one of the type identifiers (e.g. "public.image").
    explicit UIDocumentPickerViewController(std::vector<std::string> contentTypes);

    std::shared_ptr<UIDocumentPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> d) { delegate_ = std::move(d); }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool m) { multiple_ = m; }
    /// The folder shown first; by default the user's Pictures folder, else home.
    const NSURL& directoryURL() const { return directory_; }
    void setDirectoryURL(const NSURL& url);

    // What the screen shows (for hosts' tests and drawing).
    /// The rows of the folder shown: entry names, folders ending in "/".
    const std::vector<std::string>& entries() const { return entries_; }
    /// Row i's frame in the chooser view's coordinates.
    CGRect frameOfEntryAtIndex(size_t i) const;
    /// Acts as a tap on row i.
    void selectEntryAtIndex(size_t i);
    UIButton* upButton() const { return up_.get(); }
    UIButton* openButton() const { return open_.get(); }
    UIButton* cancelButton() const { return cancel_.get(); }
    const std::vector<std::string>& markedEntries() const { return marked_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void reload();
    void finish(std::vector<NSURL> urls);
    bool accepts(const std::string& fileName) const;

    std::vector<std::string> types_;
    std::weak_ptr<UIDocumentPickerDelegate> delegate_;
    bool multiple_ = false;
    bool finished_ = false;
    NSURL directory_;
    std::vector<std::string> entries_, marked_;
    std::shared_ptr<UIButton> cancel_, up_, open_;
    std::shared_ptr<UILabel> title_, empty_;
    std::shared_ptr<UIScrollView> list_;
    std::vector<std::shared_ptr<UIButton>> rows_;
};
