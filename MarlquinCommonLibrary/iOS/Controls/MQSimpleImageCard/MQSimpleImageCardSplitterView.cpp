/*
 * Shows the split line with its handle and labels beside the card in the superview, and turns
 * touches into a split fraction. A drag or double tap enters updateSplitter with updateOwner true,
 * which snaps the position and calls the card; the card cuts its mask and calls back with
 * updateOwner false, which only moves constraints, so the exchange ends there. Handle and labels
 * are placed from the card's visible content rectangle. The owner must already have a superview
 * when the splitter is attached, and detach clears the plain pointer to it.
 */
#include "MQSimpleImageCardSplitterView.h"

#include "MQSimpleImageCardSplitScrollView.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kHandleSymbol = "arrowtriangle.left.and.arrowtriangle.right.fill";
constexpr double kHandleWidth = 28, kHandleHeight = 60;

void activate(const NSLayoutConstraintRef& c) {
    if (c) c->setActive(true);
}

}  // namespace

// Null after detach or while the card has no superview; callers take that as nothing to do.
UIView* MQSimpleImageCardSplitterView::host() const { return owner_ ? owner_->superview() : nullptr; }

bool MQSimpleImageCardSplitterView::hasRightImage() const { return owner_ && owner_->rightImage(); }

double MQSimpleImageCardSplitterView::splitPosition() const { return xConstraint_ ? xConstraint_->constant() : 0; }

void MQSimpleImageCardSplitterView::attachToSplitScrollView(MQSimpleImageCardSplitScrollView* owner) {
    owner_ = owner;
    UIView* S = host();
    // With no superview the constraints stay empty, and updateSplitter later returns at once on an
    // empty xConstraint_.
    if (!owner || !S) return;
    auto self = std::static_pointer_cast<MQSimpleImageCardSplitterView>(sharedView());
    auto ownerRef = owner->sharedView();

    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    // The handle and labels are wider than this one-point view and would be cut off if it clipped.
    setClipsToBounds(false);
    setAlpha(0.95);
    // Touches pass through the line, handle and labels to the card below. Subviews of such a view
    // get no touches either, which is why the touch area is added to the superview.
    setUserInteractionEnabled(false);
    // The card keeps only a weak reference, so from here on the superview keeps the splitter
    // alive.
    S->addSubview(self);
    activate(widthAnchor()->constraintEqualToConstant(1));
    activate(topAnchor()->constraintEqualToAnchor(ownerRef->topAnchor()));
    activate(bottomAnchor()->constraintEqualToAnchor(ownerRef->bottomAnchor()));
    xConstraint_ = centerXAnchor()->constraintEqualToAnchor(ownerRef->leadingAnchor(), S->bounds().size.width / 2);
    activate(xConstraint_);
    yConstraint_ = centerYAnchor()->constraintEqualToAnchor(ownerRef->centerYAnchor());
    activate(yConstraint_);

    auto handle = std::make_shared<UIImageView>(UIImage::systemImageNamed(
        kHandleSymbol, UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScaleSmall)));
    handle->setTranslatesAutoresizingMaskIntoConstraints(false);
    handle->setContentMode(UIViewContentModeCenter);
    handle->setBackgroundColor(UIColor::systemBackgroundColor());
    handle->setTintColor(UIColor::labelColor()->colorWithAlphaComponent(0.85));
    handle->setUserInteractionEnabled(false);
    handle->layer()->setCornerRadius(14);
    handle->setClipsToBounds(true);
    addSubview(handle);
    activate(handle->widthAnchor()->constraintEqualToConstant(kHandleWidth));
    activate(handle->heightAnchor()->constraintEqualToConstant(kHandleHeight));
    activate(handle->centerXAnchor()->constraintEqualToAnchor(centerXAnchor()));
    // The handle hangs by its bottom edge from the splitter's top; updateSplitter moves it by
    // changing this constant.
    handleY_ = handle->bottomAnchor()->constraintEqualToAnchor(topAnchor(), 0);
    activate(handleY_);
    handle_ = handle;

    auto area = UIView::make();
    area->setTranslatesAutoresizingMaskIntoConstraints(false);
    area->setUserInteractionEnabled(true);
    S->addSubview(area);
    // The area is 68 by 80 points around a 28 by 60 handle, so a touch 20 points beside the handle
    // or 10 above or below it still counts.
    activate(area->widthAnchor()->constraintEqualToConstant(kHandleWidth + 40));
    activate(area->heightAnchor()->constraintEqualToConstant(kHandleHeight + 20));
    // Centred on the handle. The handle lies inside the splitter, so the area
    // (the splitter's sibling) is tied to the splitter by the same sums: the
    // handle is centred on the splitter's line and its centre sits half its
    // height above its bottom. Tied to the handle itself, the area would be
    // laid out in the splitter's pass, where it only stands still, and the
    // handle would be held by two required centre equations at once.
    activate(area->centerXAnchor()->constraintEqualToAnchor(centerXAnchor()));
    areaY_ = area->centerYAnchor()->constraintEqualToAnchor(topAnchor(), handleY_->constant() - kHandleHeight / 2);
    activate(areaY_);
    // The recognizers are held by this view, so their callbacks refer to it weakly to avoid a
    // cycle.
    std::weak_ptr<UIView> weak = self;
    drag_ = std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto v = weak.lock())
            static_cast<MQSimpleImageCardSplitterView*>(v.get())->dragGrabber(static_cast<UIPanGestureRecognizer*>(r));
    });
    area->addGestureRecognizer(drag_);
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
        if (auto v = weak.lock())
            static_cast<MQSimpleImageCardSplitterView*>(v.get())->doubleTapGrabber(
                static_cast<UITapGestureRecognizer*>(r));
    });
    doubleTap_->setNumberOfTapsRequired(2);
    area->addGestureRecognizer(doubleTap_);
    touchArea_ = area;

    auto makeLabel = [this](const char* text, NSLayoutConstraintRef& width, NSLayoutConstraintRef& x,
                            NSLayoutConstraintRef& y) {
        auto label = std::make_shared<UILabel>();
        label->setText(text);
        auto constraints = configureLabel(label);
        // A key missing from the map yields an empty constraint, as when configureLabel returns
        // early.
        width = constraints["width"];
        x = constraints["x"];
        y = constraints["y"];
        return label;
    };
    labelRight_ = makeLabel("Right", labelRightWidth_, labelRightX_, labelRightY_);
    labelLeft_ = makeLabel("Left", labelLeftWidth_, labelLeftX_, labelLeftY_);

    updateForCurrentImageCount();
}

std::map<std::string, NSLayoutConstraintRef> MQSimpleImageCardSplitterView::configureLabel(
    const std::shared_ptr<UILabel>& label) {
    std::map<std::string, NSLayoutConstraintRef> constraints;
    if (!label || !owner_) return constraints;
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setBackgroundColor(UIColor::systemBackgroundColor());
    label->layer()->setCornerRadius(10);
    label->setClipsToBounds(true);
    label->setFont(UIFont::systemFontOfSize(12, UIFontWeightSemibold));
    label->setTextColor(UIColor::labelColor()->colorWithAlphaComponent(0.85));
    label->setTextAlignment(NSTextAlignmentCenter);
    addSubview(label);
    constraints["width"] = label->widthAnchor()->constraintEqualToConstant(50);
    constraints["height"] = label->heightAnchor()->constraintEqualToConstant(22);
    // Measured from the card's leading edge, not from the line, so updateLabels can set a position
    // in the card directly as the constant.
    constraints["x"] = label->centerXAnchor()->constraintEqualToAnchor(owner_->sharedView()->leadingAnchor(), 0);
    constraints["y"] = label->topAnchor()->constraintEqualToAnchor(topAnchor(), 20);
    // Activation needs the label to share an ancestor with the anchors it refers to, so it must
    // follow addSubview.
    for (auto& [key, c] : constraints) activate(c);
    return constraints;
}

void MQSimpleImageCardSplitterView::updateSplitter(double fraction, bool updateOwner) {
    UIView* S = host();
    if (!owner_ || !S || !xConstraint_) return;
    const double OW = owner_->bounds().size.width, SW = S->bounds().size.width;
    double x = OW * fraction;
    // When following the card, the position is taken as given, without snapping or a change of the
    // parked state.
    if (!updateOwner) {
        xConstraint_->setConstant(x);
    } else {
        bool parked = false;
        // In a superview 400 wide, positions between 190 and 210 snap to 200.
        if (std::fabs(x - SW / 2) < 10) {
            x = SW / 2;
        } else {
            // The parking margin is the card's inset, but at least 5 points. With inset 16 and
            // width 400, a position below 16 goes to 0 and one above 384 goes to 400.
            const double m = std::max(owner_->cardInset(), 5.0);
            if (x < m) {
                x = 0;
                parked = true;
            } else if (x > SW - m) {
                x = SW;
                parked = true;
            }
        }
        parked_ = parked;
        if (auto handle = handle_.lock()) {
            handle->setBackgroundColor(parked ? UIColor::secondarySystemBackgroundColor()
                                              : UIColor::systemBackgroundColor());
            handle->setTintColor(parked ? UIColor::tertiaryLabelColor()
                                        : UIColor::labelColor()->colorWithAlphaComponent(0.85));
        }
        xConstraint_->setConstant(x);
        // The card answers by calling this method again with updateOwner false, which refreshes
        // the handle and label positions for the new split.
        if (SW > 0) owner_->updateSplitter(x / SW);
    }
    if (handleY_) {
        const CGRect r = owner_->localContentRect();
        // The handle's bottom stays 15 points above the content's lower edge or the splitter's,
        // whichever is higher up. In a splitter 600 high, content ending at 500 gives 485 and
        // content ending at 700 gives 585.
        handleY_->setConstant(std::min(CGRectGetMaxY(r), bounds().size.height) - 15);
        // The touch area is not a subview of the handle, so it has to be moved along with it.
        if (areaY_) areaY_->setConstant(handleY_->constant() - kHandleHeight / 2);
    }
}

void MQSimpleImageCardSplitterView::dragGrabber(UIPanGestureRecognizer* pan) {
    UIView* S = host();
    if (!pan || !S || S->bounds().size.width <= 0) return;
    // The finger's position counts, not its travel, so the line jumps under the finger even when
    // the drag starts at the edge of the touch area.
    updateSplitter(pan->locationInView(S).x / S->bounds().size.width, true);
}

// Takes the same path as a drag, so the card's mask is updated and a parked handle gets its normal
// colours back.
void MQSimpleImageCardSplitterView::doubleTapGrabber(UITapGestureRecognizer*) { updateSplitter(0.5, true); }

void MQSimpleImageCardSplitterView::updateForCurrentImageCount() {
    const bool right = hasRightImage();
    if (auto h = handle_.lock()) h->setHidden(!right);
    // A hidden view receives no touches, so without a right image the split cannot be dragged.
    if (auto a = touchArea_.lock()) a->setHidden(!right);
    // Undoes the zero alpha that updateLabels gives the right label while there is no right image,
    // provided there is room for it.
    if (right && labelRight_ && !updateLabels_labelShouldBeHidden(labelRight_.get())) labelRight_->setAlpha(1);
}

bool MQSimpleImageCardSplitterView::updateLabels_labelShouldBeHidden(UILabel* label) {
    UIView* S = host();
    if (!owner_ || !S || !label) return true;
    const double OW = owner_->bounds().size.width, f = owner_->splitFraction();
    const CGRect r = owner_->localContentRect();
    const double width = S->convertRectFromView(label->bounds(), label).size.width;
    // A label needs its own width plus an inset on both sides. With a width of 50 and inset 16
    // that is 82 points, so a left part of 0.2 × 400 = 80 points hides the left label.
    const double room = 2 * owner_->cardInset() + width;
    if (label == labelLeft_.get()) return f * OW - std::max(r.origin.x, 0.0) < room;
    if (!hasRightImage()) return true;
    return std::min(OW, CGRectGetMaxX(r)) - f * OW < room;
}

void MQSimpleImageCardSplitterView::updateLabels() {
    if (!owner_ || !labelLeft_ || !labelRight_) return;
    const double OW = owner_->bounds().size.width, f = owner_->splitFraction();
    const CGRect r = owner_->localContentRect();
    const double left = std::max(r.origin.x, 0.0), right = std::min(OW, CGRectGetMaxX(r));
    if (hasRightImage()) {
        // The line's position is kept within the image, so a split beyond the image's edge still
        // centres the labels on the picture. For content from 0 to 400 and a line at 100, the left
        // label sits at 50 and the right one at 250.
        const double p = std::clamp(f * OW, r.origin.x, CGRectGetMaxX(r));
        labelLeftX_->setConstant((left + p) / 2);
        labelRightX_->setConstant((right + p) / 2);
    } else {
        // With a single image the left label is centred over the whole visible picture, and the
        // right one disappears without a fade.
        labelLeftX_->setConstant((left + right) / 2);
        labelRight_->setAlpha(0);
    }
    const bool hideLeft = updateLabels_labelShouldBeHidden(labelLeft_.get());
    const bool hideRight = updateLabels_labelShouldBeHidden(labelRight_.get());
    // The animation block gets its own references to the labels, so they stay alive even if the
    // splitter goes away.
    auto l = labelLeft_, rl = labelRight_;
    UIView::animateWithDuration(0.15, [l, rl, hideLeft, hideRight] {
        l->setAlpha(hideLeft ? 0 : 1);
        rl->setAlpha(hideRight ? 0 : 1);
    });
    // The labels start 15 points below the image's top, or below the card's top once the image
    // extends above it.
    const double y = std::max(r.origin.y, 0.0) + 15;
    labelLeftY_->setConstant(y);
    labelRightY_->setConstant(y);
}

void MQSimpleImageCardSplitterView::drawRect(CGRect) {
    updateForCurrentImageCount();
    updateLabels();
    UIView* S = host();
    const double x = splitPosition();
    // A line parked at 0 or at the full width is not drawn; only the handle marks it.
    if (!hasRightImage() || !S || !(x > 1 && x < S->bounds().size.width - 1)) return;
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGRect b = bounds();
    CGContextSetStrokeColorWithColor(c, UIColor::systemBackgroundColor()->colorWithAlphaComponent(0.95)->CGColor());
    CGContextSetLineWidth(c, 1);
    CGContextBeginPath(c);
    // The view is one point wide, so a one-point stroke along its middle fills it exactly.
    CGContextMoveToPoint(c, CGRectGetMidX(b), 0);
    CGContextAddLineToPoint(c, CGRectGetMidX(b), b.size.height);
    CGContextStrokePath(c);
}
