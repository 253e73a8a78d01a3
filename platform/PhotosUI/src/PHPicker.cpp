/*
 * Shows a photo library as a grid with a list of albums, keeps the selection as asset identifiers
 * in the order picked, and reports it when the screen ends. Tabs and album rows choose what
 * reloadAssets fetches and filters; taps on the grid change the selection, and finish turns it
 * into results for the delegate. In a second mode the same screen edits which assets an app may
 * see: finish then stores the selection in the library and calls a completion instead of the
 * delegate. That mode and its starting selection must be set before the view loads, because
 * loadView reads both.
 */
#include <PhotosUI/PHPicker.h>

#include "PickerGridView.h"

#include <Photos/PHImageManager.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UISegmentedControl.h>

#include <algorithm>

// ---- filter and configuration ----

PHPickerFilter PHPickerFilter::anyFilterMatchingSubfilters(std::vector<PHPickerFilter> subfilters) {
    // Subfilters may be combined filters themselves, as matches calls itself on each. An empty
    // list matches no asset, unlike a configuration without a filter, which lets everything
    // through.
    PHPickerFilter f(Kind::any);
    f.subfilters_ = std::move(subfilters);
    return f;
}

bool PHPickerFilter::matches(const PHAsset& asset) const {
    switch (kind_) {
    // Only the media type is tested, so live photos pass this filter as well; the live photo
    // filter also asks for the subtype.
    case Kind::images: return asset.mediaType() == PHAssetMediaType::image;
    case Kind::livePhotos:
        return asset.mediaType() == PHAssetMediaType::image && (asset.mediaSubtypes() & PHAssetMediaSubtype::photoLive);
    case Kind::videos: return asset.mediaType() == PHAssetMediaType::video;
    case Kind::any:
        return std::any_of(subfilters_.begin(), subfilters_.end(),
                           [&](const PHPickerFilter& f) { return f.matches(asset); });
    }
    return false;
}

PHPickerConfiguration PHPickerConfiguration::withPhotoLibrary(std::shared_ptr<PHPhotoLibrary> library) {
    PHPickerConfiguration c;
    // Records that the caller asked for identifiers. The pointer can't tell this, since it may be
    // null here and is then resolved by library() on use.
    c.namesLibrary = true;
    c.photoLibrary = std::move(library);
    return c;
}

// ---- the screen ----

namespace {
constexpr CGFloat kBarHeight = 44, kTabsHeight = 32, kNoticeHeight = 36, kRowHeight = 52;
}

PHPickerViewController::PHPickerViewController(PHPickerConfiguration configuration)
    : configuration_(std::move(configuration)) {
    setTitle("Photos");
}

PHPickerViewController::~PHPickerViewController() = default;

// Without a configured library the shared one is used, whether or not identifiers were asked for.
// Fetches, access status and stored selections go through here, so they refer to the same library.
std::shared_ptr<PHPhotoLibrary> PHPickerViewController::library() const {
    return configuration_.photoLibrary ? configuration_.photoLibrary : PHPhotoLibrary::sharedPhotoLibrary();
}

PHFetchOptions PHPickerViewController::newestFirst() const {
    PHFetchOptions options;
    // The false asks for descending order, which puts the latest creation date first.
    options.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("creationDate", false)};
    return options;
}

void PHPickerViewController::loadView() {
    UIViewController::loadView();
    auto root = view();
    root->setBackgroundColor(UIColor::systemBackgroundColor());

    cancel_ = UIButton::buttonWithType(UIButtonTypeSystem);
    cancel_->setTitle("Cancel", UIControlStateNormal);
    cancel_->addTarget(
        this, [this](UIControl*) { finish(true); }, UIControlEventTouchUpInside);
    root->addSubview(cancel_);
    add_ = UIButton::buttonWithType(UIButtonTypeSystem);
    add_->setTitle("Add", UIControlStateNormal);
    add_->setTitleFont(UIFont::boldSystemFontOfSize(17));
    add_->addTarget(
        this, [this](UIControl*) { finish(false); }, UIControlEventTouchUpInside);
    // This title lasts because updateButtons returns early in this mode.
    if (managesLimitedSelection_) add_->setTitle("Done", UIControlStateNormal);
    // With a limit of 1 a tap picks the asset and finishes at once, so there is nothing to
    // confirm.
    add_->setHidden(configuration_.selectionLimit == 1);
    root->addSubview(add_);
    title_ = std::make_shared<UILabel>();
    title_->setFont(UIFont::boldSystemFontOfSize(17));
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setText(managesLimitedSelection_ ? "Shared Photos" : "Photos");
    root->addSubview(title_);

    tabs_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Photos", "Albums"});
    tabs_->setSelectedSegmentIndex(0);
    tabs_->addTarget(
        this, [this](UIControl*) { showAlbums(tabs_->selectedSegmentIndex() == 1); }, UIControlEventValueChanged);
    root->addSubview(tabs_);

    notice_ = std::make_shared<UILabel>();
    notice_->setFont(UIFont::systemFontOfSize(13));
    notice_->setTextColor(UIColor::secondaryLabelColor());
    notice_->setTextAlignment(NSTextAlignmentCenter);
    notice_->setNumberOfLines(2);
    notice_->setText(managesLimitedSelection_
                         ? "Select the photos this app may see; deselect those it should no longer see."
                         : "Only the photos you chose to share are shown.");
    // Visibility is decided once, while the view loads; the layout gives the notice room only if
    // it is shown.
    notice_->setHidden(library()->statusForAccessLevel(PHAccessLevel::readWrite) != PHAuthorizationStatus::limited);
    // The limited-library screen works on the whole library: no album tab.
    tabs_->setHidden(managesLimitedSelection_);
    root->addSubview(notice_);

    grid_ = std::make_shared<photosui::PickerGridView>(CGRectZero);
    auto tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer* g) {
        // The location is taken in the grid's own coordinates. A negative index, meaning no cell
        // at that point, is ignored.
        long i = grid_->indexAtPoint(g->locationInView(grid_.get()));
        if (i >= 0) tapAsset(size_t(i));
    });
    grid_->addGestureRecognizer(tap);
    root->addSubview(grid_);
    albumList_ = std::make_shared<UIScrollView>();
    albumList_->setHidden(true);
    root->addSubview(albumList_);

    PHFetchOptions byTitle;
    byTitle.sortDescriptors = {NSSortDescriptor::sortDescriptorWithKey("title", true)};
    // Albums are read once, here; reloadLibrary refreshes the assets and leaves this list as it
    // is.
    albums_ = PHAssetCollection::fetchAssetCollectionsWithType(
                  PHAssetCollectionType::album, PHAssetCollectionSubtype::albumRegular, byTitle, library())
                  ->objects();
    for (size_t i = 0; i < albums_.size(); ++i) {
        auto album = albums_[i];
        auto row = UIButton::buttonWithType(UIButtonTypeSystem);
        // Counts the whole album. The configuration's filter is applied only when the album is
        // opened, so the grid may show fewer.
        size_t count = PHAsset::fetchAssetsInAssetCollection(album, {})->count();
        row->setTitle(album->localizedTitle(), UIControlStateNormal);
        auto countLabel = std::make_shared<UILabel>();
        countLabel->setText(std::to_string(count));
        countLabel->setTextColor(UIColor::secondaryLabelColor());
        countLabel->setTextAlignment(NSTextAlignmentRight);
        albumList_->addSubview(countLabel);
        // Grows together with albumRows_, since the layout uses one index for both.
        albumCounts_.push_back(countLabel);
        row->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
        // The album is captured by value because the handler runs long after this loop. Opening an
        // album replaces the grid's assets but leaves the selection alone, so one selection can
        // span several albums.
        row->addTarget(
            this,
            [this, album](UIControl*) {
                reloadAssets(album);
                title_->setText(album->localizedTitle());
                grid_->setHidden(false);
                albumList_->setHidden(true);
            },
            UIControlEventTouchUpInside);
        albumList_->addSubview(row);
        albumRows_.push_back(row);
    }
    reloadAssets(nullptr);
    // The selection can be filled before the view exists, as the limited-library screen does, so
    // it is handed to the grid here, once the grid has its assets.
    grid_->setSelected(selected_);
    updateButtons();
}

void PHPickerViewController::viewDidLayoutSubviews() {
    CGRect b = view()->bounds();
    CGFloat top = view()->safeAreaInsets().top, w = b.size.width;
    cancel_->setFrame(CGRectMake(8, top + 6, 72, 32));
    add_->setFrame(CGRectMake(w - 88, top + 6, 80, 32));
    title_->setFrame(CGRectMake(88, top + 6, std::max<CGFloat>(0, w - 176), 32));
    tabs_->setFrame(CGRectMake(16, top + kBarHeight, std::max<CGFloat>(0, w - 32), kTabsHeight));
    // Stacks the parts from the top and skips hidden ones. With a top inset of 20 and the tabs
    // shown, y is 20 + 44 + 32 + 8 = 104; a visible notice adds 36 + 4 and makes it 144. In a view
    // 800 high the grid then gets 656.
    CGFloat y = top + kBarHeight + (tabs_->isHidden() ? 0 : kTabsHeight + 8);
    if (!notice_->isHidden()) {
        notice_->setFrame(CGRectMake(16, y, std::max<CGFloat>(0, w - 32), kNoticeHeight));
        y += kNoticeHeight + 4;
    }
    CGRect content = CGRectMake(0, y, w, std::max<CGFloat>(0, CGRectGetMaxY(b) - y));
    grid_->setFrame(content);
    albumList_->setFrame(content);
    // Rows are placed in the list's scrolling content, not in the picker's view: row 2 starts at
    // 104, and 10 rows make a content height of 520.
    for (size_t i = 0; i < albumRows_.size(); ++i) {
        albumRows_[i]->setFrame(CGRectMake(20, CGFloat(i) * kRowHeight, std::max<CGFloat>(0, w - 100), kRowHeight));
        albumCounts_[i]->setFrame(CGRectMake(w - 76, CGFloat(i) * kRowHeight, 56, kRowHeight));
    }
    albumList_->setContentSize({w, CGFloat(albumRows_.size()) * kRowHeight});
}

CGRect PHPickerViewController::frameOfAssetAtIndex(size_t i) const {
    // Gives the null rectangle before the view is loaded and for an index past the end.
    if (!grid_ || i >= assets_.size()) return CGRectNull;
    CGRect cell = grid_->cellFrame(i);
    CGPoint offset = grid_->contentOffset();
    // Cells are laid out in the grid's content, so the scroll offset is taken away and the grid's
    // origin added. A cell at y 300, scrolled by 120 in a grid that starts at 104, is at 284. A
    // cell scrolled out of sight still gets a frame, outside the grid's.
    return CGRectOffset(cell, grid_->frame().origin.x - offset.x, grid_->frame().origin.y - offset.y);
}

CGRect PHPickerViewController::frameOfAlbumAtIndex(size_t i) const {
    // The rows are made in loadView along with the list, so this check also covers a call before
    // the view is loaded.
    if (i >= albumRows_.size()) return CGRectNull;
    CGRect row = albumRows_[i]->frame();
    CGPoint offset = albumList_->contentOffset();
    return CGRectOffset(row, albumList_->frame().origin.x - offset.x, albumList_->frame().origin.y - offset.y);
}

// Null stands for the whole library. The limited-library mode comes first and disregards the
// album.
void PHPickerViewController::reloadAssets(const PHAssetCollectionRef& album) {
    std::vector<PHAssetRef> fetched;
    if (managesLimitedSelection_)
        fetched = library()->assetsForLimitedLibraryScreen(newestFirst());
    else if (album)
        fetched = PHAsset::fetchAssetsInAssetCollection(album, newestFirst())->objects();
    else
        fetched = PHAsset::fetchAssetsWithOptions(newestFirst(), library())->objects();
    assets_.clear();
    for (auto& a : fetched)
        if (!configuration_.filter || configuration_.filter->matches(*a)) assets_.push_back(a);
    // The grid must get the same list in the same order, because tapAsset looks up the grid's
    // index in assets_.
    if (grid_) grid_->setAssets(assets_);
}

void PHPickerViewController::reloadLibrary() {
    // Nothing to refresh yet: loadView fetches the assets itself.
    if (!isViewLoaded()) return;
    // The segment is set and showAlbums called directly, which also leaves an album that was open.
    // The selection is kept.
    if (tabs_) tabs_->setSelectedSegmentIndex(0);
    showAlbums(false);
}

void PHPickerViewController::showAlbums(bool albums) {
    if (!albums) {
        title_->setText("Photos");
        // Returning to the photos fetches the library again, so an open album's assets don't stay
        // in the grid.
        reloadAssets(nullptr);
    } else {
        title_->setText("Albums");
    }
    grid_->setHidden(albums);
    albumList_->setHidden(!albums);
}

void PHPickerViewController::tapAsset(size_t index) {
    if (index >= assets_.size()) return;
    const std::string& id = assets_[index]->localIdentifier();
    // With a limit of 1 a new pick replaces the old one and ends the screen.
    if (configuration_.selectionLimit == 1) {
        selected_ = {id};
        grid_->setSelected(selected_);
        finish(false);
        return;
    }
    // A second tap removes the asset. With a limit of 3 and 3 selected, a tap on a fourth changes
    // nothing, while one on a selected asset still frees a place. A limit of 0 skips the count.
    auto found = std::find(selected_.begin(), selected_.end(), id);
    if (found != selected_.end())
        selected_.erase(found);
    else if (configuration_.selectionLimit <= 0 || long(selected_.size()) < configuration_.selectionLimit)
        selected_.push_back(id);
    grid_->setSelected(selected_);
    updateButtons();
}

void PHPickerViewController::deselectAssetsWithIdentifiers(const std::vector<std::string>& identifiers) {
    // Identifiers that are not selected have no effect. The call also works before the view is
    // loaded, since the grid is checked here and the button in updateButtons.
    for (auto& id : identifiers) selected_.erase(std::remove(selected_.begin(), selected_.end(), id), selected_.end());
    if (grid_) grid_->setSelected(selected_);
    updateButtons();
}

void PHPickerViewController::updateButtons() {
    if (!add_) return;
    // An empty selection is a valid answer in this mode: it shares no assets. So the button must
    // not be disabled as Add is below.
    if (managesLimitedSelection_) return;  // Done is always there
    add_->setEnabled(!selected_.empty());
    add_->setTitle(selected_.empty() ? "Add" : "Add (" + std::to_string(selected_.size()) + ")", UIControlStateNormal);
}

void PHPickerViewController::finish(bool cancelled) {
    if (managesLimitedSelection_) {
        // The completion is moved out on the first call, so a second tap on a button must not get
        // past this point.
        if (finished_) return;
        finished_ = true;
        std::vector<std::string> added;
        if (!cancelled) {
            // Read before the new selection is stored, or there would be no old one to compare
            // with. If a and b were shared and b and c are selected now, only c is reported; a
            // loses access without being named.
            auto before = library()->limitedLibrarySelection();
            for (auto& id : selected_)
                if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
            NSErrorPtr error;
            // If storing fails, nothing joined the selection, so the completion gets an empty
            // list.
            if (!library()->setLimitedLibrarySelection(selected_, &error)) added.clear();
        }
        auto completion = std::move(limitedCompletion_);
        dismissViewControllerAnimated(true);
        if (completion) completion(added);
        return;
    }
    std::vector<PHPickerResult> results;
    if (!cancelled) {
        auto lib = library();
        for (auto& id : selected_) {
            // An asset that has left the library since it was picked is skipped, so there can be
            // fewer results than selected identifiers.
            auto asset = PHAsset::fetchAssetsWithLocalIdentifiers({id}, {}, lib)->firstObject();
            if (!asset) continue;
            // The item carries the original's bytes, read from the library
            // (downloaded first when the original is not on this machine).
            PHImageRequestOptions options;
            // The handler writes to the local provider by reference and the result is built right
            // after the call, so the request must finish before it returns.
            options.synchronous = true;
            options.networkAccessAllowed = true;
            options.deliveryMode = PHImageRequestOptionsDeliveryMode::highQualityFormat;
            NSItemProviderRef provider;
            PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
                asset, options,
                [&](const std::optional<NSData>& data, const std::string& uti, int, const PHImageResultInfo&) {
                    if (data) provider = NSItemProvider::initWithData(*data, uti);
                });
            PHPickerResult r;
            if (configuration_.namesLibrary) r.assetIdentifier = id;
            // Stays null when the library gave no data; the result is still reported, so a
            // delegate has to check the provider.
            r.itemProvider = provider;
            results.push_back(std::move(r));
        }
    }
    // This mode leaves dismissing the screen to the delegate. The delegate is held weakly, so if
    // it is gone nothing is reported.
    if (auto d = delegate()) d->picker(this, results);
}

PHPickerViewControllerRef presentLimitedLibraryPickerFromViewController(
    const std::shared_ptr<PHPhotoLibrary>& library, UIViewController* controller,
    std::function<void(const std::vector<std::string>&)> completion) {
    auto lib = library ? library : PHPhotoLibrary::sharedPhotoLibrary();
    // The controller has to be on screen, with its view in a window, to present anything.
    // Otherwise the completion runs with an empty list before this function returns.
    if (!controller || !controller->isViewLoaded() || !controller->view()->window() ||
        lib->statusForAccessLevel(PHAccessLevel::readWrite) != PHAuthorizationStatus::limited) {
        if (completion) completion({});
        return nullptr;
    }
    auto configuration = PHPickerConfiguration::withPhotoLibrary(lib);
    // No limit, since someone may share as many assets as they like; it also keeps the confirming
    // button visible.
    configuration.selectionLimit = 0;
    auto screen = PHPickerViewController::make(std::move(configuration));
    // Set before presenting, because loadView picks the titles, the tabs and the list of assets by
    // this flag and marks the starting selection in the grid.
    screen->managesLimitedSelection_ = true;
    screen->limitedCompletion_ = std::move(completion);
    screen->selected_ = lib->limitedLibrarySelection();
    controller->presentViewController(screen, true);
    return screen;
}
