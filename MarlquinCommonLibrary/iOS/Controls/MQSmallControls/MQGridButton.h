#pragma once
// A grid of square image buttons, four to a row, on a rounded dark panel, one
// selected at a time, like a segmented control laid out in rows. Items come as
// pairs whose tail is the item's image.

#include "MarlquinCommonLibrary/Cross-Platform/General/MQContainers.h"

#include <UIKit/UIButton.h>

#include <memory>
#include <vector>

class MQGridButton;

class MQGridButtonDelegate {
public:
    virtual ~MQGridButtonDelegate() = default;
    virtual void valueChangedForGridButton(MQGridButton*) {}
};

class MQGridButton : public UIView {
public:
    static std::shared_ptr<MQGridButton> make(CGRect frame) { return std::make_shared<MQGridButton>(frame); }
    explicit MQGridButton(CGRect frame = CGRectZero);

    const std::shared_ptr<UIView>& roundedBackView() const { return roundedBackView_; }
    /// The item cells, in item order (a cell's tag is its index).
    std::vector<std::shared_ptr<UIButton>>& buttons() { return buttons_; }
    /// Every cell of the panel, the blank ones after the items.
    const std::vector<std::shared_ptr<UIButton>>& cells() const { return cells_; }
    long selectedSegmentIndex() const { return selectedSegmentIndex_; }
    /// Selects that item's cell alone and runs the release step of a tap on it.
    void setSelectedSegmentIndex(long index);
    std::shared_ptr<MQGridButtonDelegate> gridButtonDelegate() const { return delegate_.lock(); }
    void setGridButtonDelegate(std::weak_ptr<MQGridButtonDelegate> d) { delegate_ = std::move(d); }

    /// Rebuilds the panel: n ÷ 4 + 1 rows of 68-point cells.
    void setButtonPairItems(const std::vector<MQPairRef>& items);
    void buttonTouchDown(UIButton* cell);
    void buttonTouchUp(UIButton* cell);

private:
    std::shared_ptr<UIView> roundedBackView_;
    std::vector<std::shared_ptr<UIButton>> buttons_, cells_;
    long selectedSegmentIndex_ = 0;
    std::weak_ptr<MQGridButtonDelegate> delegate_;
};
