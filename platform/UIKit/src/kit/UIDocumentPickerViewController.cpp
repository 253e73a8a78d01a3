/*
 * Shows the folders and acceptable files of one directory as a list of buttons and reports what
 * the user picks to the delegate. reload() reads directory_ into entries_ and builds rows_ in the
 * same order, so an index means the same thing in both. Tapping a row goes through
 * selectEntryAtIndex, which opens a folder, finishes with a single file, or toggles a mark when
 * several may be chosen. Cancel, Open and a single pick all end in finish(), which acts once and
 * passes an empty list for a cancel.
 */
#include <UIKit/UIDocumentPickerViewController.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/UTType.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIScrollView.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {
constexpr CGFloat kBarHeight = 44, kRowHeight = 44;

// Takes unsigned char because std::tolower is undefined for negative values, which bytes of UTF-8
// names can be where char is signed.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Prefers an existing Pictures folder, then a non-empty HOME, then the root. The error_code
// overload makes an unreadable path count as absent instead of throwing.
NSURL defaultDirectory() {
    const auto pictures = NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::Pictures);
    std::error_code ec;
    if (!pictures.empty() && std::filesystem::is_directory(pictures.front(), ec))
        return NSURL::fileURLWithPath(pictures.front());
    const char* home = std::getenv("HOME");
    return NSURL::fileURLWithPath(home && *home ? home : "/");
}
}  // namespace

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> contentTypes)
    : types_(std::move(contentTypes)), directory_(defaultDirectory()) {
    setModalPresentationStyle(UIModalPresentationFullScreen);
    setTitle("Open");
}

// Marks are bare file names relative to directory_, so they are dropped with the old directory;
// otherwise Open would join them to the wrong folder. Before the view is loaded no reload is
// needed, because loadView ends with one.
void UIDocumentPickerViewController::setDirectoryURL(const NSURL& url) {
    directory_ = url;
    marked_.clear();
    if (isViewLoaded()) reload();
}

// Judges by extension alone: "Photo.JPG" is looked up as "jpg". Names without a dot, or with just
// a leading one, are refused, as are extensions with no known type. An empty types_ list accepts
// whatever type was found.
bool UIDocumentPickerViewController::accepts(const std::string& fileName) const {
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    auto type = UTType::typeWithFilenameExtension(lowered(fileName.substr(dot + 1)));
    if (!type) return false;
    return types_.empty() || std::any_of(types_.begin(), types_.end(), [&](const std::string& t) {
               return UTType::conformsTo(type->identifier(), t);
           });
}

void UIDocumentPickerViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    root->setBackgroundColor(UIColor::systemBackgroundColor());
    cancel_ = UIButton::buttonWithType(UIButtonTypeSystem);
    cancel_->setTitle("Cancel", UIControlStateNormal);
    cancel_->addTarget(
        this, [this](UIControl*) { finish({}); }, UIControlEventTouchUpInside);
    root->addSubview(cancel_);
    up_ = UIButton::buttonWithType(UIButtonTypeSystem);
    up_->setTitle("\u2039", UIControlStateNormal);
    up_->setTitleFont(UIFont::boldSystemFontOfSize(24));
    up_->addTarget(
        this, [this](UIControl*) { setDirectoryURL(directory_.URLByDeletingLastPathComponent()); },
        UIControlEventTouchUpInside);
    root->addSubview(up_);
    open_ = UIButton::buttonWithType(UIButtonTypeSystem);
    open_->setTitle("Open", UIControlStateNormal);
    open_->setTitleFont(UIFont::boldSystemFontOfSize(17));
    open_->addTarget(
        this,
        [this](UIControl*) {
            // The URLs follow the order in which the files were marked, not the order of the list.
            std::vector<NSURL> urls;
            for (auto& name : marked_) urls.push_back(directory_.URLByAppendingPathComponent(name));
            if (!urls.empty()) finish(std::move(urls));
        },
        UIControlEventTouchUpInside);
    root->addSubview(open_);
    title_ = std::make_shared<UILabel>();
    title_->setFont(UIFont::boldSystemFontOfSize(17));
    title_->setTextAlignment(NSTextAlignmentCenter);
    root->addSubview(title_);
    empty_ = std::make_shared<UILabel>();
    empty_->setTextColor(UIColor::secondaryLabelColor());
    empty_->setTextAlignment(NSTextAlignmentCenter);
    empty_->setNumberOfLines(2);
    empty_->setText("No photos or videos in this folder.");
    root->addSubview(empty_);
    list_ = std::make_shared<UIScrollView>();
    root->addSubview(list_);
    // Has to come last, since reload() uses the title, buttons, empty label and list created
    // above.
    reload();
}

// Rebuilds the listing and its rows from scratch, with folders ahead of files. It touches the
// view, so it must not run before loadView has created the controls.
void UIDocumentPickerViewController::reload() {
    namespace fs = std::filesystem;
    std::vector<std::string> folders, files;
    std::error_code ec;
    // Errors go to ec instead of being thrown. A directory that cannot be opened yields an empty
    // list, and a failure midway keeps the entries read so far.
    for (fs::directory_iterator it(directory_.path(), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        // The trailing slash is what marks an entry as a folder from here on; a file name cannot
        // contain one. Selection strips it again before building the URL.
        if (it->is_directory(kindError))
            folders.push_back(name + "/");
        else if (accepts(name))
            files.push_back(name);
    }
    // Compares lowercased copies, so "beach" sorts before "Zoo" although uppercase letters have
    // lower codes.
    auto byName = [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    entries_ = std::move(folders);
    entries_.insert(entries_.end(), files.begin(), files.end());

    for (auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto row = UIButton::buttonWithType(UIButtonTypeSystem);
        const bool folder = entries_[i].back() == '/';
        row->setTitle(entries_[i], UIControlStateNormal);
        if (!folder) row->setTitleColor(UIColor::labelColor(), UIControlStateNormal);
        row->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
        // The handler captures the index, not the name, which holds because rows are rebuilt
        // whenever entries_ is.
        row->addTarget(
            this, [this, i](UIControl*) { selectEntryAtIndex(i); }, UIControlEventTouchUpInside);
        list_->addSubview(row);
        rows_.push_back(row);
    }
    std::string path = directory_.path();
    title_->setText(path == "/" ? "/" : directory_.lastPathComponent());
    // The root has no parent, so the up button is switched off there.
    up_->setEnabled(path != "/");
    empty_->setHidden(!entries_.empty());
    open_->setHidden(!multiple_);
    open_->setEnabled(!marked_.empty());
    list_->setContentOffset({0, 0});
    view()->setNeedsLayout();
}

// Places the bar below the safe area and gives the list the rest. With a width of 390 the title
// spans 124 to 306, between the up button ending at 120 and Open starting at 310. The max calls
// stop narrow views from producing negative sizes.
void UIDocumentPickerViewController::viewDidLayoutSubviews() {
    CGRect b = view()->bounds();
    CGFloat top = view()->safeAreaInsets().top, w = b.size.width;
    cancel_->setFrame(CGRectMake(8, top + 6, 72, 32));
    up_->setFrame(CGRectMake(80, top + 6, 40, 32));
    open_->setFrame(CGRectMake(w - 80, top + 6, 72, 32));
    title_->setFrame(CGRectMake(124, top + 6, std::max<CGFloat>(0, w - 208), 32));
    CGFloat y = top + kBarHeight + 4;
    CGRect content = CGRectMake(0, y, w, std::max<CGFloat>(0, CGRectGetMaxY(b) - y));
    list_->setFrame(content);
    empty_->setFrame(CGRectMake(16, y + 40, std::max<CGFloat>(0, w - 32), 48));
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setFrame(CGRectMake(20, CGFloat(i) * kRowHeight, std::max<CGFloat>(0, w - 40), kRowHeight));
    list_->setContentSize({w, CGFloat(rows_.size()) * kRowHeight});
}

// Converts a row's frame from scrolled content to the controller's view. A row at y 220 in a list
// placed at y 92 and scrolled by 100 lies at 212. An index past the end gives CGRectNull.
CGRect UIDocumentPickerViewController::frameOfEntryAtIndex(size_t i) const {
    if (i >= rows_.size()) return CGRectNull;
    CGPoint offset = list_->contentOffset();
    return CGRectOffset(rows_[i]->frame(), list_->frame().origin.x - offset.x, list_->frame().origin.y - offset.y);
}

void UIDocumentPickerViewController::selectEntryAtIndex(size_t i) {
    if (i >= entries_.size() || finished_) return;
    // Copied because opening a folder makes reload() replace entries_.
    const std::string name = entries_[i];
    if (name.back() == '/') {
        setDirectoryURL(directory_.URLByAppendingPathComponent(name.substr(0, name.size() - 1)));
        return;
    }
    if (!multiple_) {
        finish({directory_.URLByAppendingPathComponent(name)});
        return;
    }
    auto found = std::find(marked_.begin(), marked_.end(), name);
    // A second tap on a marked file removes its mark, so a name is held in marked_ at most once.
    const bool mark = found == marked_.end();
    if (mark)
        marked_.push_back(name);
    else
        marked_.erase(found);
    if (i < rows_.size()) rows_[i]->setTitle((mark ? "\u2713 " : "") + name, UIControlStateNormal);
    open_->setEnabled(!marked_.empty());
}

void UIDocumentPickerViewController::finish(std::vector<NSURL> urls) {
    if (finished_) return;
    // Set before the dismissal starts, so further taps during the animation neither finish again
    // nor change the selection.
    finished_ = true;
    // The delegate hears of it once the chooser is gone, so it may present or dismiss at once.
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(sharedController());
    // The captured self keeps the controller alive until the completion has run, and the delegate
    // is looked up at that moment rather than now.
    dismissViewControllerAnimated(true, [self, urls = std::move(urls)] {
        auto d = self->delegate();
        if (!d) return;
        if (urls.empty())
            d->documentPickerWasCancelled(self.get());
        else
            d->documentPickerDidPickDocumentsAtURLs(self.get(), urls);
    });
}
