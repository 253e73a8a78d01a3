#pragma once
// A horizontal row of vertical scroll wheels in one view, like a slot
// machine. Each wheel (MQWheelPickerList) is a column of labels and/or images
// that settles row by row with a click and reports the row it settles on.
// Wheels may own child wheels: a top-level wheel with children opens when
// tapped (the top-level wheels shift aside and the children fly in to its
// right); a second tap, or a tap on a child, closes them. The picker is built
// from a wheel-set property list or by appending wheels one at a time; its
// state reads and writes as row indices or as descriptions keyed by wheel name.
//
// Wheel ids are depth × 100 + the wheel's position among the wheels of its
// depth, counted across parents, so every id is unique.

#include <Foundation/Plist.h>
#include <UIKit/UIView.h>

#include "MarlquinCommonLibrary/iOS/General/MQOrientationUtility.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class MQWheelPicker;
class MQWheelPickerList;
class NSNotificationObserver;
class UIColor;
class UIGestureRecognizer;
class UIImage;
class UIScrollView;

/// Every message is optional.
class MQWheelPickerDelegate {
public:
    virtual ~MQWheelPickerDelegate() = default;
    virtual void valueChanged(long /*index*/, MQWheelPickerList*, MQWheelPicker*) {}
    virtual void wheelTapped(long /*wheelId*/, MQWheelPicker*) {}
    virtual void overOrUnderScroll(double /*amount*/, long /*wheelId*/, MQWheelPicker*) {}
    virtual void wheelDidScroll(double /*fraction*/, long /*index*/, MQWheelPickerList*, MQWheelPicker*) {}
    /// States: 0 began, 1 ended, 2 cancelled, 3 moved, 4 long press.
    virtual void wheelTouchState(int /*state*/, MQWheelPickerList*, MQWheelPicker*) {}
};

class MQWheelPicker : public UIView {
public:
    using WheelRef = std::shared_ptr<MQWheelPickerList>;

    /// The picker as its interface file builds it.
    static std::shared_ptr<MQWheelPicker> make(CGRect frame);
    explicit MQWheelPicker(CGRect frame);
    ~MQWheelPicker() override;

    // ---- Properties ----
    std::vector<WheelRef>& pickerListArray() { return wheels_; }
    const std::vector<std::shared_ptr<UIScrollView>>& pickerScrollViews() const { return scrollViews_; }
    const std::shared_ptr<UIView>& pickerListView() const { return listView_; }
    const std::shared_ptr<UIView>& pickerBackgroundView() const { return backgroundView_; }
    std::shared_ptr<UIView> pickerHeaderView() const { return headerView_.lock(); }
    void setPickerHeaderView(const std::shared_ptr<UIView>& v) { headerView_ = v; }
    std::shared_ptr<MQWheelPickerDelegate> pickerDelegate() const { return delegate_.lock(); }
    void setPickerDelegate(std::weak_ptr<MQWheelPickerDelegate> d) { delegate_ = std::move(d); }
    double controlHeight() const { return controlHeight_; }
    double defaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultRowHeight(double h) { defaultRowHeight_ = h; }
    double defaultTextSize() const { return defaultTextSize_; }
    void setDefaultTextSize(double s) { defaultTextSize_ = s; }
    double leftSideMargin() const { return leftSideMargin_; }
    void setLeftSideMargin(double m) { leftSideMargin_ = m; }
    bool pickerIsExpanded() const { return expanded_; }
    long expandedWheel() const { return expandedWheel_; }
    bool muteDelegateEvents() const { return mute_; }
    void setMuteDelegateEvents(bool m) { mute_ = m; }
    bool alwaysUsePadLayout() const { return padLayout_; }
    void setAlwaysUsePadLayout(bool p) { padLayout_ = p; }
    bool enforceLeftMargin() const { return enforceLeftMargin_; }
    void setEnforceLeftMargin(bool e) { enforceLeftMargin_ = e; }

    // ---- Building ----
    bool createWheelsFromPlist(const std::string& path);
    void createWheelsFromDictionary(const Plist& dictionary);
    void createWheelsFromDictionary(const Plist& dictionary, const Plist& library, long offset, long maxWidth,
                                    long depth, const WheelRef& parent);
    WheelRef appendPickList(const std::vector<std::string>& labels, const std::vector<std::shared_ptr<UIImage>>& images,
                            long offset, long width, bool flexibleWidth, double rowHeight,
                            std::shared_ptr<UIColor> textColor, const std::string& backgroundPNG,
                            const std::string& headerPNG, bool makeFullHeaders, long wheelId, long depth);

    // ---- State ----
    std::vector<long> wheelIndices() const;
    void setWheelIndices(const std::vector<long>& indices, bool muteDelegateEvents);
    /// {wheel name: description of its row} for each named wheel with a row.
    std::vector<std::pair<std::string, std::string>> wheelStateByDescriptions() const;
    /// Restores rows by description without telling the delegate, then
    /// reports every wheel once; the mute switch ends as it was.
    void setWheelStateByDescriptions(const std::vector<std::pair<std::string, std::string>>& state);
    void updateModelToView();
    void setIndex(long index, long listId);
    void setIndexByMatchingDescriptionString(const std::string& description, long listId);
    void setIndexByMatchingLabelString(const std::string& label, long listId);
    /// The row of the first wheel with the id (−1 when none); the same wheel
    /// getCurrentIndexForListID answers for.
    long getIndexForListId(long listId) const;
    long getCurrentIndexForListID(long listId) const;
    WheelRef getPickerByListId(long listId) const;
    WheelRef getPickerByListName(const std::string& name) const;
    std::vector<WheelRef> getWheelsAtDepth(long depth) const;
    void removeWheelsAtDepth(long depth);
    std::string description() const;

    // ---- Layout ----
    double availableWidth() const { return frame().size.width; }
    double maximumWidth() const { return frame().size.width; }
    bool shouldUsePadLayout() const;
    double getBaseWidthScale();
    double getDynamicWidthScale() const { return 1; }
    double widthToEndStartingFromIndex(size_t index) const;
    double widthToEndStartingFromWheel(const MQWheelPickerList* wheel) const;
    void resizeWheelShiftingRight(MQWheelPickerList* wheel, long newWidth);
    void layoutSubviews() override;

    // ---- Opening and closing ----
    void expandWheel(long wheelId);
    void closeWheels();
    void wheelTapped(UIGestureRecognizer* recognizer);
    void wheelLongPress(UIGestureRecognizer* recognizer);

    // ---- Reports from the wheels ----
    void valueChanged(long index, MQWheelPickerList* wheel);
    void wheelDidScroll(double fraction, long index, MQWheelPickerList* wheel);
    void wheelDidScroll(double fraction, long wheelId);
    void overOrUnderScroll(double amount, long wheelId);
    void wheelTouchState(int state, MQWheelPickerList* wheel);
    /// The click of a row crossed: the host's click sound ("FOLEY SMALL PLASTIC
    /// BUCKLE CLICK 02.wav" in the main bundle) when it has one, else the
    /// system's own click. Counted as well.
    void playSound();
    unsigned long clicks() const { return clicks_; }
    /// The sound the clicks play.
    uint32_t clickSoundID() const { return clickSound_; }
    /// A device-orientation change: a meaningful one closes the wheels under pad layout.
    void didRotate();

private:
    void sharedInit();
    std::shared_ptr<MQWheelPicker> selfRef() { return std::static_pointer_cast<MQWheelPicker>(shared_from_this()); }
    long nextIdAtDepth(long depth);

    std::vector<WheelRef> wheels_;
    std::vector<std::shared_ptr<UIScrollView>> scrollViews_;
    std::shared_ptr<UIView> listView_, backgroundView_;
    std::weak_ptr<UIView> headerView_;
    std::weak_ptr<MQWheelPickerDelegate> delegate_;
    double controlHeight_ = 0, defaultRowHeight_ = 25, defaultTextSize_ = 12, leftSideMargin_ = 0;
    double baseWidthScale_ = 0;
    bool expanded_ = false, mute_ = false, padLayout_ = false, enforceLeftMargin_ = false;
    long expandedWheel_ = 0;
    unsigned long clicks_ = 0;
    uint32_t clickSound_ = 0;
    bool ownsClickSound_ = false;
    MQOrientationUtility orientationUtility_;
    std::map<long, long> wheelsAtDepth_;
};
