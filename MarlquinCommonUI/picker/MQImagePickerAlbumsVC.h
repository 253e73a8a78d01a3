/*
 * Shows the photo library's albums as a collection view and carries what the user does there to an
 * outside delegate. Section headers pass their sort tap to the screen through a small interface
 * that the screen implements, and the pushed grid passes picks and close requests through another.
 * The outer delegate has calls of the same shape, so events travel from grid or header to the
 * screen and then to its owner. The section count is read straight from albumCollections, so that
 * vector and the collection view have to change together. Views and delegates are held weakly, the
 * grid controller strongly.
 */
#pragma once
// The picker's first screen: one section per album group, one row per album
// (thumbnail, title, number of items), a sort button over the user albums,
// and bar buttons to close, to change a limited library's selection and to
// paste a pasteboard image. Tapping a row pushes that album's grid.

#include "MQImagePickerPhotosVC.h"
#include "MarlquinCommonUI/media/MQImagePickerTypes.h"

#include <Foundation/NSNotificationCenter.h>
#include <Photos/PHChange.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>
#include <vector>

class UIButton;
class UIImageView;
class UILabel;
class UIImage;

// The calls are pure virtual, so adding one here stops every concrete implementer from being
// instantiated until it supplies an override.
class MQImagePickerAlbumsVCDelegate {
public:
    virtual ~MQImagePickerAlbumsVCDelegate() = default;
    virtual void albumsVCDidTapSortButton() = 0;
    // The data arrives by const reference, so an implementer that needs it after the call has to
    // keep its own copy.
    virtual void albumsVCDidPickImage(const PHAssetRef& asset, const NSData& data) = 0;
    virtual void albumsVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                                      const std::shared_ptr<AVAsset>& movie) = 0;
    virtual void albumsVCDidPasteImage(const std::shared_ptr<UIImage>& image) = 0;
    virtual void albumsVCDidDismiss() = 0;
};

// MQImagePickerAlbumsVC implements this, which lets a header report its tap without knowing the
// screen's class.
class MQPickerAlbumHeaderViewDelegate {
public:
    virtual ~MQPickerAlbumHeaderViewDelegate() = default;
    virtual void albumHeaderViewDidTapSortButton() = 0;
};

// The parts are weak pointers, so something else, normally the view tree, has to own them, and
// each has to be locked and tested before use.
class MQPickerAlbumHeaderView : public UICollectionReusableView {
public:
    using UICollectionReusableView::UICollectionReusableView;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UIView> containerView;
    std::weak_ptr<UIView> separatorView;
    std::weak_ptr<UIButton> sortButton;
    // Weak, because a strong pointer back to the screen could close a cycle through the view tree.
    std::weak_ptr<MQPickerAlbumHeaderViewDelegate> delegate;
    // A collection view reuses its headers, so this and the title have to be set again each time a
    // header is handed out for a section.
    MQImagePickerAlbumCollectionType albumCollectionType = MQImagePickerAlbumCollectionType::userAlbums;
    std::string title = " ";

    void sortButtonTapped();
    void awakeFromNib() override;
    void layoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    void applyColors();
};

// Keeps image, title and count as its own values beside the weak views that show them. Until
// others are assigned, these are no image, "Album" and 0.
class MQImagePickerAlbumCell : public UICollectionViewCell {
public:
    using UICollectionViewCell::UICollectionViewCell;
    std::weak_ptr<UIImageView> albumImageView;
    std::weak_ptr<UILabel> albumTitleLabel;
    std::weak_ptr<UILabel> photosCountLabel;
    std::weak_ptr<UIImageView> chevronImageView;
    std::shared_ptr<UIImage> albumImage;
    std::string albumTitle = "Album";
    int64_t numberOfPhotos = 0;

    void configure(std::shared_ptr<UIImage> image, const std::string& title, int64_t count);
    void awakeFromNib() override;
    // UIKit calls this before the cell serves another row, so it is the place to drop what belongs
    // to the previous album.
    void prepareForReuse() override;
    void layoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    void applyColors();
};

class MQImagePickerAlbumsVC : public MQPickerScreen<MQImagePickerAlbumsVC>,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegate,
                              public UINavigationControllerDelegate,
                              public UIAdaptivePresentationControllerDelegate,
                              public MQPickerAlbumHeaderViewDelegate,
                              public MQImagePickerPhotosVCDelegate {
public:
    explicit MQImagePickerAlbumsVC(std::vector<MQImagePickerAlbumCollection> albumCollections);

    std::weak_ptr<UICollectionView> collectionView;
    std::weak_ptr<MQImagePickerAlbumsVCDelegate> delegate;
    // viewWillAppear runs again on a return from a pushed grid; this flag lets the first
    // appearance be told from later ones.
    bool viewWillAppearCalledOnce = false;
    MQImagePickerViewOptions options;
    /// What the picker hands over: Paste (which hands over a picture) is offered only when it takes pictures.
    MQImagePickerMediaType mediaType = MQImagePickerMediaType::imageAndVideo;
    // The strong reference keeps the grid controller alive even after it is popped, so its
    // downloads can still be reached from here.
    std::shared_ptr<MQImagePickerPhotosVC> imagePickerPhotosVC;
    // The position in this vector is the section number: three collections give sections 0, 1 and
    // 2, and an empty vector gives none.
    std::vector<MQImagePickerAlbumCollection> albumCollections;

    const std::shared_ptr<UIBarButtonItem>& openLimitedLibraryPickerButton();
    const std::shared_ptr<UIBarButtonItem>& clipboardPasteButton();
    void buildNavigationItems();
    /// Paste is offered: the clipboard holds a picture and the picker takes pictures.
    bool offersPaste() const;

    void openAlbum(const MQImagePickerAlbum& album, bool animated);
    void dismissSelf();
    void copyClipboardImage();
    void openLimitedLibraryPickerVC();
    void appWillEnterForeground();
    /// After a reload caused by a library change: an open grid follows its album.
    void photoLibraryDidChange(const PHChangeRef& change);
    /// Cancels the last grid's downloads (a close that does not go through the grid).
    void cancelGridDownloads();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(CGSize size) override;

    long numberOfSectionsInCollectionView(UICollectionView*) override { return long(albumCollections.size()); }
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView* view,
                                                                                const std::string& kind,
                                                                                const NSIndexPath& path) override;
    std::optional<CGSize> referenceSizeForHeaderInSection(UICollectionView* view, long section) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView* view, const NSIndexPath&) override;
    // Zero spacing makes neighbouring rows touch, so any gap or line between them has to be drawn
    // by the cells.
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView*, long) override { return 0; }
    void didHighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didUnhighlightItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;
    void didSelectItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override;

    // A navigation controller reports every controller it is about to show, this screen included
    // on the way back, so the argument has to be checked.
    void willShowViewController(UINavigationController*, UIViewController* controller, bool animated) override;
    // UIKit calls this when the user swipes the sheet away, not when code dismisses it, so a close
    // from code needs its own report to the delegate.
    void presentationControllerDidDismiss(UIPresentationController*) override;
    void albumHeaderViewDidTapSortButton() override;

    void photosVCDidPickImage(const PHAssetRef& asset, const NSData& data) override;
    void photosVCDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& urlAsset,
                              const std::shared_ptr<AVAsset>& movie) override;
    void photosVCDidRequestDismiss() override;

private:
    void dismissReporting();
    std::shared_ptr<UIBarButtonItem> limitedButton_, pasteButton_;
    NSNotificationToken foregroundObservation_, activeObservation_, pasteboardObservation_;
};
