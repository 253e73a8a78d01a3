#pragma once
// StylesController: data source and delegate of the style strip. One cell per
// entry of its delegate's style list plus a settings cell at the end; it keeps
// the selected index and the device orientation and reports the user's
// choices to its delegate (the capture panel).
#include "app/rendering/StyleUIModel.h"

#include <UIKit/UICollectionView.h>

#include <memory>
#include <string>
#include <vector>

class StylesControllerDelegate {
public:
    virtual ~StylesControllerDelegate() = default;
    virtual std::vector<StyleUIModelRef> styleItems() = 0;
    virtual void selectStyle(const std::string& styleName) = 0;
    virtual void openStylesManager() = 0;
};

class StylesController : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    StylesController();

    bool stopConfiguringCollecttionViewOffset() const { return stopConfiguring_; }
    void setStopConfiguringCollecttionViewOffset(bool v) { stopConfiguring_ = v; }
    std::shared_ptr<StylesControllerDelegate> stylesDelegate() const { return stylesDelegate_.lock(); }
    void setStylesDelegate(std::weak_ptr<StylesControllerDelegate> d) { stylesDelegate_ = std::move(d); }
    long selectedStyleIndex() const { return selectedStyleIndex_; }
    void setSelectedStyleIndex(long i) { selectedStyleIndex_ = i; }
    double itemWidth() const { return itemWidth_; }
    long deviceOrientation() const { return deviceOrientation_; }

    /// Registers the two cell kinds with the strip.
    static void registerCells(UICollectionView* collectionView);

    // Data source and delegate.
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;

    void updateCollectionView(UICollectionView* collectionView, const std::vector<StyleUIModelRef>& styles);
    void refreshCollectionView(UICollectionView* collectionView);
    void configureScrollPositionForCollectionView(UICollectionView* collectionView);
    void centerScrollOfCollectionView(UICollectionView* collectionView, long index, bool animated);
    void selectStyleInCollectionView(UICollectionView* collectionView, unsigned long index);
    void orientationDidChange(long orientation) { deviceOrientation_ = orientation; }

private:
    std::vector<StyleUIModelRef> items() const;

    bool stopConfiguring_ = false;
    std::weak_ptr<StylesControllerDelegate> stylesDelegate_;
    long selectedStyleIndex_ = 0;
    double itemWidth_ = 0;
    long deviceOrientation_ = 1;
};
