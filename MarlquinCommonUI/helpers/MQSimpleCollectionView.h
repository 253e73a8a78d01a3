/*
 * Sets out the contract between the strip, its pill cells and the delegate that supplies the
 * content. The strip translates its collection view's questions into delegate calls and passes
 * itself along, so one delegate can serve several strips. Items are identified by their title
 * strings throughout. A user of the strip creates it with make(), keeps the delegate alive
 * elsewhere, sets it and then calls reloadData().
 */
#pragma once
// A horizontal strip of selectable text pills whose titles come from a
// delegate; centred when narrower than the view; reports the user's choice.

#include <UIKit/UICollectionView.h>
#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <string>

class UILabel;
class NSLayoutConstraint;
class MQSimpleCollectionView;

class MQSimpleCollectionViewDelegate {
public:
    virtual ~MQSimpleCollectionViewDelegate() = default;
    virtual long numberOfSectionsWithCollectionVC(MQSimpleCollectionView* view) = 0;
    virtual long numberOfItems(MQSimpleCollectionView* view, long section) = 0;
    // Compared with each title while its cell is built. After didSelectItemWithCollectionVC it
    // should return the new item, or a rebuilt cell would highlight the old one again.
    virtual std::string selectedItemWithCollectionVC(MQSimpleCollectionView* view) = 0;
    virtual std::string itemWithCollectionVC(MQSimpleCollectionView* view, const NSIndexPath& indexPath) = 0;
    // Used as it stands while a delegate is set; the strip's own fallback size applies only
    // without one.
    virtual CGSize itemSizeWithCollectionVC(MQSimpleCollectionView* view, const NSIndexPath& indexPath) = 0;
    // Follows a user's tap, before the pill is repainted; selectItem does not lead here.
    virtual void didSelectItemWithCollectionVC(MQSimpleCollectionView* view, const std::string& item,
                                               const NSIndexPath& indexPath) = 0;
    /// Optional: nothing means "not implemented".
    virtual std::optional<CGFloat> minimumInteritemSpacingWithCollectionVC(MQSimpleCollectionView*, long) { return {}; }
    virtual std::optional<CGFloat> minimumLineSpacingWithCollectionVC(MQSimpleCollectionView*, long) { return {}; }
    // Height of the pill's container. With no value the constraint is left alone, which for a
    // newly built cell means 32.
    virtual std::optional<CGFloat> containerViewHeightWithCollectionVC(MQSimpleCollectionView*) { return {}; }
};

// A cell with two looks, selected and deselected, that its owner switches explicitly; its outlets
// may be empty, so the methods lock and test them.
class MQTextPillCell : public UICollectionViewCell {
public:
    using UICollectionViewCell::UICollectionViewCell;
    std::weak_ptr<UIView> containerView;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<NSLayoutConstraint> containerViewHeightConstraint;
    // Records the last height the delegate supplied. Layout follows the constraint, so changing
    // this field alone does not resize the pill.
    CGFloat containerViewHeight = 44;

    void awakeFromNib() override;
    void layoutSubviews() override;
    void updateAppearance();
    void applySelectedAppearance();
    void applyDeselectedAppearance();
};

class MQSimpleCollectionView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    // Use this rather than the constructor, which leaves the collection view without its parent,
    // cell registration and data source.
    static std::shared_ptr<MQSimpleCollectionView> make(CGRect frame = CGRectZero);
    explicit MQSimpleCollectionView(CGRect frame = CGRectZero) : UIView(frame) {}

    std::shared_ptr<MQSimpleCollectionViewDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly, so the caller must own the delegate. Setting it does not reload anything.
    void setDelegate(std::weak_ptr<MQSimpleCollectionViewDelegate> d) { delegate_ = std::move(d); }
    // Title of the last pill the user tapped; painting does not read it but asks the delegate
    // instead.
    std::string selectedItem;
    const std::shared_ptr<UICollectionView>& collectionView();

    void reloadData();
    /// Relayout now and again 0.25 s later, so the insets follow the new content width.
    void updateLayout();
    void updateCollectionViewInsets();
    void selectItem(const NSIndexPath& indexPath);
    void layoutSubviews() override;

    long numberOfSectionsInCollectionView(UICollectionView*) override;
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void didDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView*, long section) override;
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView*, long section) override;

private:
    void setupCollectionView();
    CGSize itemSize();
    std::weak_ptr<MQSimpleCollectionViewDelegate> delegate_;
    std::shared_ptr<UICollectionView> collectionView_;
    // Empty until itemSize() is first called.
    std::optional<CGSize> itemSize_;
};
