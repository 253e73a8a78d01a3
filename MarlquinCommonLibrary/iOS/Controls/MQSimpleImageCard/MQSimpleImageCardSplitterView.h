#pragma once
// The split card's splitter: a one-point vertical line with a grab handle the
// user drags (or double-taps to centre), and the labels "Left" and "Right"
// over the two halves. It lives in the card's superview, placed by
// constraints, and reports moves back to the card.

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIView.h>

#include <map>
#include <memory>
#include <string>

class MQSimpleImageCardSplitScrollView;
class UIImageView;
class UILabel;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;

class MQSimpleImageCardSplitterView : public UIView {
public:
    static std::shared_ptr<MQSimpleImageCardSplitterView> make() {
        return std::make_shared<MQSimpleImageCardSplitterView>(CGRectZero);
    }
    explicit MQSimpleImageCardSplitterView(CGRect frame = CGRectZero) : UIView(frame) {}

    /// Joins the owner's superview with the line, the handle, its touch area and the labels.
    void attachToSplitScrollView(MQSimpleImageCardSplitScrollView* owner);
    /// Styles the label, adds it and answers its "width", "height", "x" and "y" constraints.
    std::map<std::string, NSLayoutConstraintRef> configureLabel(const std::shared_ptr<UILabel>& label);
    /// Places the line at fraction × the owner's width; a user move (update)
    /// snaps to the middle and parks at the edges, then tells the owner.
    void updateSplitter(double fraction, bool updateOwner);
    void dragGrabber(UIPanGestureRecognizer* pan);
    void doubleTapGrabber(UITapGestureRecognizer* tap);
    /// The handle only with a right image.
    void updateForCurrentImageCount();
    void updateLabels();
    bool updateLabels_labelShouldBeHidden(UILabel* label);
    void drawRect(CGRect rect) override;
    /// The owner going away: the splitter stops asking it.
    void detach() { owner_ = nullptr; }

    const std::shared_ptr<UILabel>& labelLeft() const { return labelLeft_; }
    const std::shared_ptr<UILabel>& labelRight() const { return labelRight_; }
    const NSLayoutConstraintRef& labelLeftWidth() const { return labelLeftWidth_; }
    const NSLayoutConstraintRef& labelRightWidth() const { return labelRightWidth_; }
    const std::shared_ptr<UIPanGestureRecognizer>& drag() const { return drag_; }
    UIImageView* grabHandle() const { return handle_.lock().get(); }
    UIView* grabHandleTouchArea() const { return touchArea_.lock().get(); }
    /// Whether the handle shows the muted colours of a split parked at an edge.
    bool handleIsParked() const { return parked_; }
    /// The line's x in the owner's superview.
    double splitPosition() const;

private:
    UIView* host() const;
    bool hasRightImage() const;

    MQSimpleImageCardSplitScrollView* owner_ = nullptr;
    std::weak_ptr<UIImageView> handle_;
    std::weak_ptr<UIView> touchArea_;
    NSLayoutConstraintRef xConstraint_, yConstraint_, handleY_, areaY_;
    NSLayoutConstraintRef labelLeftX_, labelLeftY_, labelRightX_, labelRightY_;
    std::shared_ptr<UILabel> labelLeft_, labelRight_;
    NSLayoutConstraintRef labelLeftWidth_, labelRightWidth_;
    std::shared_ptr<UIPanGestureRecognizer> drag_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_;
    bool parked_ = false;
};
