/*
 * Shows the picker's album list: it answers the collection view from albumCollections, colours and
 * lays out the rows and the header, opens a grid for a chosen album, and passes picks, pastes,
 * sort taps and dismissals on to its delegate. The owner fills albumCollections and options, and
 * this screen only reads them. When the screen closes itself it goes through dismissReporting();
 * when the user drags it away, presentationControllerDidDismiss() reports instead. The nibs
 * registered at the end build the views in code and fill the weak outlets, which is why the other
 * methods lock an outlet before using it.
 */
#include "MQImagePickerAlbumsVC.h"

#include "MQAutoLayoutHelper.h"
#include "MQFrameworkNibs.h"
#include "MQPhotosPermissionHelper.h"
#include "MQPickerScreenHelpers.h"
#include "MQStringHelper.h"
#include "MQViewHelper.h"
#include "MQFrameworkBundle.h"

#include <Dispatch/Dispatch.h>
#include <Photos/PHPhotoLibrary.h>
#include <PhotosUI/PHPicker.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPasteboardChanges.h>

// ---- Header ----

void MQPickerAlbumHeaderView::applyColors() {
    // Each shade is the label colour at a lower alpha, so a single source colour carries the
    // header through light and dark. The trait callback runs this again to derive the shades anew
    // for the new appearance.
    auto label = UIColor::labelColor();
    if (auto t = titleLabel.lock()) t->setTextColor(label->colorWithAlphaComponent(0.3));
    if (auto s = separatorView.lock()) s->setBackgroundColor(label->colorWithAlphaComponent(0.1));
    if (auto b = sortButton.lock()) {
        b->setTitleColor(label->colorWithAlphaComponent(0.4), UIControlStateNormal);
        b->setTintColor(label->colorWithAlphaComponent(0.4));
        b->setBackgroundColor(label->colorWithAlphaComponent(0.05));
    }
}

void MQPickerAlbumHeaderView::awakeFromNib() {
    UICollectionReusableView::awakeFromNib();
    // The outlets are connected by the time a nib object awakes, so the colours have views to land
    // on.
    applyColors();
}

void MQPickerAlbumHeaderView::traitCollectionDidChange(const UITraitCollection& previous) {
    UICollectionReusableView::traitCollectionDidChange(previous);
    applyColors();
}

void MQPickerAlbumHeaderView::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    const CGRect b = bounds();
    // The container fills the header, so the frames below can be given in the header's own
    // coordinates.
    if (auto c = containerView.lock()) c->setFrame(b);
    if (auto s = separatorView.lock()) s->setFrame(CGRectMake(16, 0, b.size.width - 32, 0.5));
    auto button = sortButton.lock();
    CGFloat buttonWidth = 0;
    if (button) {
        // The width is the fitted title plus 20 of padding, but at least 54: a fitted width of 30
        // gives 54, one of 40 gives 60. Without a button the width stays 0 and the title takes the
        // room.
        buttonWidth = std::max<CGFloat>(54, button->sizeThatFits(CGSizeMake(200, 26)).width + 20);
        button->setFrame(CGRectMake(b.size.width - 16 - buttonWidth, (b.size.height - 26) / 2 + 4, buttonWidth, 26));
        button->layoutIfNeeded();
        // Half the fixed height of 26 is a radius of 13, which makes the ends fully round.
        button->layer()->setCornerRadius(button->bounds().size.height / 2);
        button->setClipsToBounds(true);
    }
    // Leaves 8 points before the button. In a header 375 wide with a button of 54, the title runs
    // from 16 to 297 and the button from 305 to 359.
    if (auto t = titleLabel.lock())
        t->setFrame(CGRectMake(16, 4, b.size.width - 32 - buttonWidth - 8, b.size.height - 4));
}

void MQPickerAlbumHeaderView::sortButtonTapped() {
    auto d = delegate.lock();
    if (d && albumCollectionType == MQImagePickerAlbumCollectionType::userAlbums) d->albumHeaderViewDidTapSortButton();
}

// ---- Album row ----

void MQImagePickerAlbumCell::applyColors() {
    auto label = UIColor::labelColor();
    if (auto t = albumTitleLabel.lock()) t->setTextColor(label);
    if (auto c = photosCountLabel.lock()) c->setTextColor(label->colorWithAlphaComponent(0.5));
    if (auto ch = chevronImageView.lock()) ch->setTintColor(label->colorWithAlphaComponent(0.5));
}

void MQImagePickerAlbumCell::awakeFromNib() {
    UICollectionViewCell::awakeFromNib();
    // A new cell starts in the same state that prepareForReuse() restores: no thumbnail and a
    // clear background.
    albumImage.reset();
    if (auto v = albumImageView.lock()) v->setImage(nullptr);
    setBackgroundColor(UIColor::clearColor());
    applyColors();
}

void MQImagePickerAlbumCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    // A row recycled while highlighted would carry its tint to another album, so the background is
    // cleared together with the old thumbnail.
    setBackgroundColor(UIColor::clearColor());
    applyColors();
    albumImage.reset();
    if (auto v = albumImageView.lock()) v->setImage(nullptr);
}

void MQImagePickerAlbumCell::traitCollectionDidChange(const UITraitCollection& previous) {
    UICollectionViewCell::traitCollectionDidChange(previous);
    applyColors();
}

void MQImagePickerAlbumCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    // The thumbnail is a square with 8 points above and below. In a row 90 high its side is 74, so
    // the texts start at x = 104, the title spans y from 23 to 45 and the count from 47 to 65.
    const CGFloat side = h - 16;
    if (auto v = albumImageView.lock()) {
        v->setFrame(CGRectMake(16, 8, side, side));
        v->layer()->setCornerRadius(2);
        v->setClipsToBounds(true);
    }
    const CGFloat x = 16 + side + 14;
    // The chevron takes the strip from 25 to 16 points before the right edge. The texts end 40
    // points before it, so a long title stops short of the chevron.
    if (auto ch = chevronImageView.lock()) ch->setFrame(CGRectMake(w - 16 - 9, (h - 14) / 2, 9, 14));
    if (auto t = albumTitleLabel.lock()) t->setFrame(CGRectMake(x, h / 2 - 22, w - x - 40, 22));
    if (auto c = photosCountLabel.lock()) c->setFrame(CGRectMake(x, h / 2 + 2, w - x - 40, 18));
}

void MQImagePickerAlbumCell::configure(std::shared_ptr<UIImage> image, const std::string& title, int64_t count) {
    albumImage = std::move(image);
    if (auto v = albumImageView.lock()) {
        // No thumbnail (the newest item is damaged): the damage sign, small and centred.
        v->setContentMode(albumImage ? UIViewContentModeScaleAspectFill : UIViewContentModeCenter);
        // Tint, background and content mode are set in both cases, because a reused cell may last
        // have shown the other one.
        v->setTintColor(UIColor::labelColor()->colorWithAlphaComponent(0.4));
        v->setBackgroundColor(albumImage ? UIColor::clearColor()
                                         : UIColor::labelColor()->colorWithAlphaComponent(0.06));
        v->setImage(albumImage ? albumImage
                               : UIImage::systemImageNamed("exclamationmark.triangle",
                                                           UIImageSymbolConfiguration::configurationWithPointSize(22)));
    }
    albumTitle = title;
    if (auto t = albumTitleLabel.lock()) t->setText(title);
    numberOfPhotos = count;
    // When separatorString() yields nothing, the plain digits are shown.
    if (auto c = photosCountLabel.lock())
        c->setText(MQStringHelper::separatorString(Plist(count)).value_or(std::to_string(count)));
}

// ---- Screen ----

MQImagePickerAlbumsVC::MQImagePickerAlbumsVC(std::vector<MQImagePickerAlbumCollection> collections)
    : MQPickerScreen("MQImagePickerAlbumsVC"), albumCollections(std::move(collections)) {}

const std::shared_ptr<UIBarButtonItem>& MQImagePickerAlbumsVC::openLimitedLibraryPickerButton() {
    // Built on first use and then kept, so buildNavigationItems() can run again and again with the
    // same button.
    if (!limitedButton_) {
        limitedButton_ =
            MQPickerBarItem(*this, UIBarButtonSystemItemAdd, &MQImagePickerAlbumsVC::openLimitedLibraryPickerVC);
        limitedButton_->setTintColor(UIColor::labelColor()->colorWithAlphaComponent(0.7));
    }
    return limitedButton_;
}

const std::shared_ptr<UIBarButtonItem>& MQImagePickerAlbumsVC::clipboardPasteButton() {
    if (!pasteButton_) {
        // The screen owns this button and the button holds the handler. A strong capture would
        // close that ring and keep the screen alive.
        auto weak = weakSelf();
        pasteButton_ = MQBarButtonHelper::clipboardPaste(
            [weak](UIBarButtonItem*) {
                if (auto self = weak.lock()) self->copyClipboardImage();
            },
            UIImageSymbolConfiguration::configurationWithPointSize(14));
        pasteButton_->setTintColor(UIColor::labelColor()->colorWithAlphaComponent(0.7));
    }
    return pasteButton_;
}

void MQImagePickerAlbumsVC::buildNavigationItems() {
    setTitle(MQFrameworkBundle::bundle()->localizedStringForKey("Image_Picker_AlbumsVC_Title",
                                                                "Image_Picker_AlbumsVC_Title", "Localizable"));
    navigationItem()->setRightBarButtonItems({closeButton()});
    // The left side is put together anew on each call, because both the access level and the
    // clipboard can change while the picker is open. An empty list clears buttons that no longer
    // apply.
    std::vector<std::shared_ptr<UIBarButtonItem>> left;
    // Only under limited access can the user add to the photos the app may see, so the button is
    // left out in the other cases.
    if (PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel::readWrite) == PHAuthorizationStatus::limited)
        left.push_back(openLimitedLibraryPickerButton());
    if (offersPaste()) left.push_back(clipboardPasteButton());
    navigationItem()->setLeftBarButtonItems(left);
}

void MQImagePickerAlbumsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto self = std::static_pointer_cast<MQImagePickerAlbumsVC>(sharedController());
    if (auto cv = collectionView.lock()) {
        // Cell and header classes have to be registered under these identifiers before the list
        // first dequeues them.
        cv->registerNib(UINib::nibWithNibName("MQImagePickerAlbumCell"), "MQImagePickerAlbumCell");
        cv->setDataSource(self);
        cv->setCollectionDelegate(self);
        cv->setContentInset(UIEdgeInsets{8, 0, 0, 0});
        // The factory returns the first object in the nib that is a reusable view. If there is
        // none, an empty view takes its place, so the list still gets something to lay out.
        cv->registerSupplementaryViewClass(UICollectionElementKindSectionHeader, "MQPickerAlbumHeaderView", [] {
            for (auto& object : UINib::nibWithNibName("MQPickerAlbumHeaderView")->instantiateWithOwner(nullptr))
                if (auto header = std::dynamic_pointer_cast<UICollectionReusableView>(object)) return header;
            return std::make_shared<UICollectionReusableView>();
        });
    }
    auto weak = weakSelf();
    foregroundObservation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationWillEnterForegroundNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->appWillEnterForeground();
        });
    // On a desktop a person copies a picture in another window and comes back: the window's regained focus
    // is that return, and the Paste button follows what the clipboard holds now.
    activeObservation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->appWillEnterForeground();
        });
    // A picture copied while the window keeps its focus (here, or in another program beside it) is
    // offered at once.
    pasteboardObservation_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIPasteboardChangedNotification, nullptr, [weak](const NSNotification&) {
            // With no queue given, the observer runs on whichever thread posts the notification,
            // so the bar items are rebuilt on the main queue. The view is checked there, at the
            // time of use.
            dispatch_async(dispatch_get_main_queue(), [weak] {
                if (auto s = weak.lock(); s && s->isViewLoaded()) s->buildNavigationItems();
            });
        });
    // The observers only react to later events; this call gives the bar its first state.
    buildNavigationItems();
    view()->setBackgroundColor(UIColor::systemBackgroundColor());
}

void MQImagePickerAlbumsVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Rows take their width from the collection view, which may have changed while a grid covered
    // the list.
    if (isViewLoaded())
        if (auto cv = collectionView.lock()) cv->collectionViewLayout()->invalidateLayout();
    // On the first appearance only, the first album of the first section can open by itself,
    // without animation, so that the picker seems to start in the grid. The flag is set even when
    // nothing was opened: coming back from a grid, or albums that arrive later, do not trigger it.
    if (!viewWillAppearCalledOnce && options.shouldShowRecentPhotosOnLaunch && !albumCollections.empty() &&
        !albumCollections.front().albums.empty())
        openAlbum(albumCollections.front().albums.front(), false);
    viewWillAppearCalledOnce = true;
}

void MQImagePickerAlbumsVC::viewWillTransitionToSize(CGSize size) {
    UIViewController::viewWillTransitionToSize(size);
    // Row and header widths come from the collection view's bounds. The layout is dropped now and
    // once more after 250 ms, so that sizes measured during the transition do not stay.
    if (auto cv = collectionView.lock()) cv->collectionViewLayout()->invalidateLayout();
    auto weak = weakSelf();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 4), dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock())
            if (auto cv = self->collectionView.lock()) cv->collectionViewLayout()->invalidateLayout();
    });
}

void MQImagePickerAlbumsVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (auto cv = collectionView.lock()) MQShareSafeArea(*view(), *cv);  // the list scrolls under the bars
}

// Runs on the return to the foreground and when the app becomes active. Access and clipboard may
// both have changed in between.
void MQImagePickerAlbumsVC::appWillEnterForeground() { buildNavigationItems(); }

long MQImagePickerAlbumsVC::numberOfItemsInSection(UICollectionView*, long section) {
    // A section outside the current data counts as empty, so no index goes past the end.
    return section >= 0 && size_t(section) < albumCollections.size()
               ? long(albumCollections[size_t(section)].albums.size())
               : 0;
}

UICollectionViewCellRef MQImagePickerAlbumsVC::cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    auto dequeued = view->dequeueReusableCellWithReuseIdentifier("MQImagePickerAlbumCell", path);
    auto cell = std::dynamic_pointer_cast<MQImagePickerAlbumCell>(dequeued);
    // If the dequeued view is of another class, an empty cell keeps the list going.
    if (!cell) return std::make_shared<UICollectionViewCell>();
    const auto& section = albumCollections[size_t(path.section)];
    const auto& album = section.albums[size_t(path.item)];
    // A group with a display title of its own overrides the album's title; otherwise the album's
    // is used. didSelectItemAtIndexPath() applies the same rule, so the row and the grid it opens
    // agree.
    cell->configure(album.image, MQImagePickerAlbumCollectionTypes::displayTitle(section.type).value_or(album.title),
                    album.photosCount);
    return cell;
}

std::shared_ptr<UICollectionReusableView> MQImagePickerAlbumsVC::viewForSupplementaryElementOfKind(
    UICollectionView* view, const std::string& kind, const NSIndexPath& path) {
    auto dequeued = view->dequeueReusableSupplementaryViewOfKind(kind, "MQPickerAlbumHeaderView", path);
    auto header = std::dynamic_pointer_cast<MQPickerAlbumHeaderView>(dequeued);
    if (!header) return std::make_shared<UICollectionReusableView>();
    if (size_t(path.section) < albumCollections.size() &&
        albumCollections[size_t(path.section)].type == MQImagePickerAlbumCollectionType::userAlbums) {
        header->title = "My Albums";
        if (auto t = header->titleLabel.lock()) t->setText("My Albums");
    }
    // The button names the order in force, not the one a tap would bring.
    if (auto b = header->sortButton.lock())
        b->setTitle(options.albumsSortType == MQAlbumsSortType::photoCount ? "Count" : "A-Z", UIControlStateNormal);
    header->delegate = std::static_pointer_cast<MQImagePickerAlbumsVC>(sharedController());
    // The button is sized to its title in layoutSubviews(), so a changed title needs another
    // layout pass.
    header->setNeedsLayout();
    return header;
}

std::optional<CGSize> MQImagePickerAlbumsVC::referenceSizeForHeaderInSection(UICollectionView* view, long section) {
    // Only the user albums show a header, 50 points high. A size of zero makes the flow layout
    // leave it out for the other sections.
    if (section >= 0 && size_t(section) < albumCollections.size() &&
        albumCollections[size_t(section)].type == MQImagePickerAlbumCollectionType::userAlbums)
        return CGSizeMake(view->bounds().size.width, 50);
    return CGSizeMake(0, 0);
}

std::optional<CGSize> MQImagePickerAlbumsVC::sizeForItemAtIndexPath(UICollectionView* view, const NSIndexPath&) {
    const bool pad = view->traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomPad;
    return CGSizeMake(view->bounds().size.width, pad ? 110 : 90);
}

void MQImagePickerAlbumsVC::didHighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    // The view returns null for a row that is not visible, and there is nothing to tint then.
    if (auto cell = view->cellForItemAtIndexPath(path))
        cell->setBackgroundColor(UIColor::labelColor()->colorWithAlphaComponent(0.03));
}

void MQImagePickerAlbumsVC::didUnhighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) {
    if (auto cell = view->cellForItemAtIndexPath(path)) cell->setBackgroundColor(UIColor::clearColor());
}

void MQImagePickerAlbumsVC::didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) {
    // The path is checked against the data as it is now, since a load may have replaced
    // albumCollections after the row was drawn.
    if (size_t(path.section) >= albumCollections.size()) return;
    const auto& section = albumCollections[size_t(path.section)];
    if (size_t(path.item) >= section.albums.size()) return;
    // A copy, so the title can be replaced for the grid without changing the list's own data.
    auto album = section.albums[size_t(path.item)];
    if (auto title = MQImagePickerAlbumCollectionTypes::displayTitle(section.type)) album.title = *title;
    openAlbum(album, true);
}

void MQImagePickerAlbumsVC::openAlbum(const MQImagePickerAlbum& album, bool animated) {
    // Each opening makes a new grid. The pointer is kept after the grid is popped, which lets
    // cancelGridDownloads() and photoLibraryDidChange() still reach it.
    imagePickerPhotosVC = std::make_shared<MQImagePickerPhotosVC>(album);
    imagePickerPhotosVC->delegate = std::static_pointer_cast<MQImagePickerAlbumsVC>(sharedController());
    imagePickerPhotosVC->options = options;
    // Where the album list is meant to stay hidden, the grid must not offer a way back to it.
    if (options.shouldHideAlbumsView) imagePickerPhotosVC->navigationItem()->setHidesBackButton(true);
    if (auto nav = navigationController()) nav->pushViewController(imagePickerPhotosVC, animated);
}

void MQImagePickerAlbumsVC::dismissReporting() {
    auto weak = weakSelf();
    dismissViewControllerAnimated(true, [weak] {
        // The delegate may drop its pointer to this screen while handling the report. The locked
        // pointer keeps the screen alive until the call returns.
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate.lock()) d->albumsVCDidDismiss();
    });
}

void MQImagePickerAlbumsVC::dismissSelf() { dismissReporting(); }

bool MQImagePickerAlbumsVC::offersPaste() const {
    // A picker for videos only has no use for a pasted picture. hasImages() asks what kind of
    // content is there without reading it, so it can be called at each rebuild of the bar.
    return mediaType != MQImagePickerMediaType::video && UIPasteboard::generalPasteboard()->hasImages();
}

void MQImagePickerAlbumsVC::copyClipboardImage() {
    // The clipboard is checked again at the tap, as it may have changed since the button was
    // placed. Without a picture the tap does nothing and the picker stays open.
    auto image = offersPaste() ? UIPasteboard::generalPasteboard()->image() : nullptr;
    if (!image) return;
    // Only starts the dismissal. Its report waits for the completion, so the delegate normally
    // hears of the paste first.
    dismissReporting();
    if (auto d = delegate.lock()) d->albumsVCDidPasteImage(image);
}

void MQImagePickerAlbumsVC::openLimitedLibraryPickerVC() {
    presentLimitedLibraryPickerFromViewController(PHPhotoLibrary::sharedPhotoLibrary(), this);
}

void MQImagePickerAlbumsVC::cancelGridDownloads() {
    if (imagePickerPhotosVC) imagePickerPhotosVC->cancelDownloads();
}

void MQImagePickerAlbumsVC::willShowViewController(UINavigationController*, UIViewController* controller, bool) {
    // Coming back to the list means the grid was left, so its downloads stop and none can turn
    // into a pick afterwards. Before the first grid exists this does nothing.
    if (controller == this) cancelGridDownloads();
}

void MQImagePickerAlbumsVC::presentationControllerDidDismiss(UIPresentationController*) {
    // UIKit calls this when the user drags the screen away, not after
    // dismissViewControllerAnimated(), so it does not repeat the report from dismissReporting().
    cancelGridDownloads();
    if (auto d = delegate.lock()) d->albumsVCDidDismiss();
}

void MQImagePickerAlbumsVC::albumHeaderViewDidTapSortButton() {
    if (auto d = delegate.lock()) d->albumsVCDidTapSortButton();
}

void MQImagePickerAlbumsVC::photosVCDidPickImage(const PHAssetRef& asset, const NSData& data) {
    // The pick goes out first, then the other downloads are stopped, and the dismissal follows.
    // The host so receives the data before it hears that the picker has closed.
    if (auto d = delegate.lock()) d->albumsVCDidPickImage(asset, data);
    cancelGridDownloads();
    dismissReporting();
}

void MQImagePickerAlbumsVC::photosVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                                                 const std::shared_ptr<AVAsset>& movie) {
    // Same order as for an image: the pick, the cancelled downloads, the dismissal.
    if (auto d = delegate.lock()) d->albumsVCDidPickVideo(asset, urlAsset, movie);
    cancelGridDownloads();
    dismissReporting();
}

void MQImagePickerAlbumsVC::photosVCDidRequestDismiss() {
    // A close without a pick still has to stop the downloads, or one could finish while the screen
    // slides away.
    cancelGridDownloads();
    dismissReporting();
}

void MQImagePickerAlbumsVC::photoLibraryDidChange(const PHChangeRef& change) {
    if (!imagePickerPhotosVC || !change) return;
    const auto& gridAlbum = imagePickerPhotosVC->imagePickerAlbum;
    // No change details means that the open album was not touched, and the grid is then left
    // alone, with its scroll position.
    if (!gridAlbum.assetsFetchedResult || !change->changeDetailsForFetchResult(gridAlbum.assetsFetchedResult)) return;
    for (const auto& section : albumCollections)
        for (const auto& album : section.albums)
            if (album.identifier == gridAlbum.identifier) {
                // Each load builds new albums, so the match goes by identifier. gridAlbum refers
                // to the very field assigned here and shows the new album from now on; the method
                // returns without looking further. If no album matches, the grid keeps the one it
                // has.
                imagePickerPhotosVC->imagePickerAlbum = album;
                if (imagePickerPhotosVC->isViewLoaded())
                    if (auto cv = imagePickerPhotosVC->collectionView.lock()) cv->reloadData();
                return;
            }
}

// ---- Nibs ----

void MQFrameworkNibs::registerPickerAlbumsNibs() {
    UINib::registerNib("MQImagePickerAlbumsVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 812));
        auto* screen = dynamic_cast<MQImagePickerAlbumsVC*>(owner);
        // The outlet below can be filled only on this class of screen; another owner gets the bare
        // root view.
        if (!screen) return {root};
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setMinimumLineSpacing(0);
        auto cv = std::make_shared<UICollectionView>(root->bounds(), layout);
        // The frame of 375 by 812 is only a starting size. The mask lets the list grow and shrink
        // with the root view.
        cv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        cv->setBackgroundColor(UIColor::clearColor());
        cv->setAlwaysBounceVertical(true);
        root->addSubview(cv);
        // The outlet is weak. Once this block ends, the root view keeps the list alive, so it has
        // to be added as a subview.
        screen->collectionView = cv;
        return {root};
    });
    UINib::registerNib("MQImagePickerAlbumCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQImagePickerAlbumCell>(CGRectMake(0, 0, 375, 90));
        auto image = std::make_shared<UIImageView>();
        image->setContentMode(UIViewContentModeScaleAspectFill);
        auto title = std::make_shared<UILabel>();
        title->setFont(UIFont::systemFontOfSize(17, UIFontWeightMedium));
        auto count = std::make_shared<UILabel>();
        count->setFont(UIFont::systemFontOfSize(15));
        // Drawn as a template, so the image takes the tint that applyColors() sets and not colours
        // of its own.
        auto chevron = std::make_shared<UIImageView>(
            UIImage::systemImageNamed("chevron.forward")->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
        chevron->setContentMode(UIViewContentModeScaleAspectFit);
        for (auto& v : std::vector<std::shared_ptr<UIView>>{image, title, count, chevron})
            cell->contentView()->addSubview(v);
        // These outlets are weak too; the content view owns the four views. Their frames are left
        // to layoutSubviews().
        cell->albumImageView = image;
        cell->albumTitleLabel = title;
        cell->photosCountLabel = count;
        cell->chevronImageView = chevron;
        return {cell};
    });
    UINib::registerNib("MQPickerAlbumHeaderView", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto header = std::make_shared<MQPickerAlbumHeaderView>(CGRectMake(0, 0, 375, 50));
        auto container = std::make_shared<UIView>();
        auto separator = std::make_shared<UIView>();
        auto title = std::make_shared<UILabel>();
        title->setFont(UIFont::systemFontOfSize(20, UIFontWeightBold));
        auto sort = UIButton::buttonWithType(UIButtonTypeSystem);
        sort->titleLabel()->setFont(UIFont::systemFontOfSize(13, UIFontWeightSemibold));
        // The button sits inside the header and holds this block, so a strong pointer to the
        // header would keep both from being freed. A pointer that has expired casts to null, and
        // the tap is ignored.
        std::weak_ptr<UIView> weak = header;
        sort->addTarget(
            header.get(),
            [weak](UIControl*) {
                if (auto h = std::static_pointer_cast<MQPickerAlbumHeaderView>(weak.lock())) h->sortButtonTapped();
            },
            UIControlEventTouchUpInside);
        // The header holds the container and the container the other three, which is what keeps
        // the weak outlets below valid. The views start without frames and are placed by
        // layoutSubviews().
        header->addSubview(container);
        container->addSubview(separator);
        container->addSubview(title);
        container->addSubview(sort);
        header->containerView = container;
        header->separatorView = separator;
        header->titleLabel = title;
        header->sortButton = sort;
        return {header};
    });
}
