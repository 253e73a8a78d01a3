#pragma once
// A one-row strip of buttons that scrolls sideways: a collection view that is
// its own data source and delegate, built by code from a tree of item
// records. It shows simple, multistate and expanding buttons and spacers,
// centres itself when its buttons are narrower than the view, grows to a
// two-line height when a label needs two lines, scrolls a button into view
// and can play a scripted tap. Taps go to its delegate.
//
// Its layout is registered as the nib "MQButtonCollectionView" (a horizontal
// flow layout, the four prototype cells, a measuring label and the height
// constraint); make() builds the same.

#include "MQButtonCollectionViewCellItemRecord.h"

#include <Foundation/NSIndexPath.h>
#include <UIKit/UICollectionView.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQButtonCollectionView;
class MQButtonCollectionViewCellItem;
class NSLayoutConstraint;
class UILabel;

/// Every message is optional.
class MQButtonCollectionViewDelegate {
public:
    virtual ~MQButtonCollectionViewDelegate() = default;
    virtual void buttonTappedWithIdentifier(const std::string& /*identifier*/, MQButtonCollectionViewCellItemRecord*,
                                            MQButtonCollectionView*) {}
    virtual void customizeItem(MQButtonCollectionViewCellItem*, MQButtonCollectionView*) {}
    /// The view height when a label needs two lines; 0 or less changes nothing.
    virtual double heightForTwoRowsOfButtonTextForButtonCollectionView(MQButtonCollectionView*) { return 0; }
};

class MQButtonCollectionView : public UICollectionView,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegate {
public:
    using RecordRef = MQButtonCollectionViewCellItemRecord::RecordRef;

    /// A strip of the frame's size with its prototype cells and height constraint.
    static std::shared_ptr<MQButtonCollectionView> make(CGRect frame);
    /// Registers the nib "MQButtonCollectionView" (once).
    static void registerNib();
    explicit MQButtonCollectionView(CGRect frame);

    std::shared_ptr<MQButtonCollectionViewDelegate> buttonsDelegate() const { return buttonsDelegate_.lock(); }
    void setButtonsDelegate(std::weak_ptr<MQButtonCollectionViewDelegate> d) { buttonsDelegate_ = std::move(d); }
    const std::shared_ptr<NSLayoutConstraint>& heightConstraint() const { return heightConstraint_; }
    const std::shared_ptr<UILabel>& prototypeCellLabel() const { return prototypeLabel_; }
    std::vector<RecordRef>& buttonRecords() { return records_; }

    // ---- Building ----
    std::shared_ptr<MQButtonCollectionViewCellSpacerRecord> addSpacerWithWidth(
        double width, MQButtonCollectionViewCellItemRecord* parent);
    std::shared_ptr<MQButtonCollectionViewCellSimpleButtonRecord> addSimpleButtonWithIdentifier(
        const std::string& identifier, const std::string& labelText, std::shared_ptr<UIImage> iconImage,
        const std::string& selectionGroup, MQButtonCollectionViewCellItemRecord* parent);
    std::shared_ptr<MQButtonCollectionViewCellMultistateButtonRecord> addMultistateButtonWithIdentifier(
        const std::string& identifier, const std::vector<std::string>& stateIdentifiers,
        const std::vector<std::string>& labelTexts, const std::vector<std::shared_ptr<UIImage>>& iconImages,
        const std::string& selectionGroup, MQButtonCollectionViewCellItemRecord* parent);
    std::shared_ptr<MQButtonCollectionViewCellExpandingButtonRecord> addExpandingButtonWithIdentifier(
        const std::string& identifier, const std::vector<std::string>& labelTexts,
        const std::vector<std::shared_ptr<UIImage>>& iconImages, const std::string& selectionGroup,
        MQButtonCollectionViewCellItemRecord* parent);

    // ---- Queries ----
    std::vector<RecordRef> flatten(bool visibleOnly) const;
    std::vector<RecordRef> buttonRecordsFlattened(bool visibleOnly) const { return flatten(visibleOnly); }
    MQButtonCollectionViewCellItemRecord* itemRecordWithIdentifier(const std::string& identifier) const;
    std::optional<NSIndexPath> indexPathOfRecordWithIdentifier(const std::string& identifier) const;
    RecordRef buttonWithIndex(long long index) const;
    long visibleSectionCount() const { return 1; }
    double contentWidth() const;
    void assignIndicies();

    // ---- Selection and expansion ----
    void itemTapped(MQButtonCollectionViewCellItem* cell, MQButtonCollectionViewCellItemRecord& record);
    void enforceExclusiveSelection(MQButtonCollectionViewCellItemRecord& record);
    void setSelected(bool selected, MQButtonCollectionViewCellItemRecord& record);
    void setSelectedOfMultiStateRecord(const std::string& stateIdentifier,
                                       MQButtonCollectionViewCellMultistateButtonRecord& record);
    void setSelectedOfRecordWithIdentifier(const std::string& identifier);
    void setExpanded(bool expanded, MQButtonCollectionViewCellItemRecord& record, bool scrollTo);

    // ---- Scrolling and scripted taps ----
    void scrollToButtonWithIdentifier(const std::string& identifier);
    void scrollToButtonWithIdentifier(const std::string& identifier, unsigned scrollPosition, bool animated);
    void scrollToButtonWithIdentifier(const std::string& identifier, double atSpeed, bool thenDoTap, double afterDelay);
    void tapButtonWithIdentifier(const std::string& identifier);

    /// The platform's size-to-fit, then the two-line height when a label needs it.
    void sizeToFit();

    // ---- Data source and delegate ----
    long numberOfItemsInSection(UICollectionView*, long section) override;
    UICollectionViewCellRef cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    void willDisplayCell(UICollectionView*, UICollectionViewCell* cell, const NSIndexPath&) override;
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;

protected:
    void setBounds(CGRect b) override;

private:
    void sharedInit();
    template <class R>
    std::shared_ptr<R> attach(std::shared_ptr<R> record, MQButtonCollectionViewCellItemRecord* parent);
    void updateCentringInset();

    std::weak_ptr<MQButtonCollectionViewDelegate> buttonsDelegate_;
    std::shared_ptr<NSLayoutConstraint> heightConstraint_;
    std::shared_ptr<UILabel> prototypeLabel_;
    std::vector<RecordRef> records_;
};
