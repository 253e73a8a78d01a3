#pragma once
// An image card that shows a second image over the first, split by a
// vertical line the user drags: left of the line the first image, right of it
// the second. The splitter view (line, grab handle, labels) is made when the
// card is loaded and lives in the card's superview. While the card scrolls or
// zooms, a display link keeps the mask and the splitter in step with what is
// on screen, and pauses 1.5 s after the last movement.

#include "MQSimpleImageCardScrollView.h"

class CADisplayLink;
class CAShapeLayer;
class MQSimpleImageCardSplitterView;

class MQSimpleImageCardSplitScrollView : public MQSimpleImageCardScrollView {
public:
    static std::shared_ptr<MQSimpleImageCardSplitScrollView> make(CGRect frame);
    explicit MQSimpleImageCardSplitScrollView(CGRect frame = CGRectZero) : MQSimpleImageCardScrollView(frame) {}
    ~MQSimpleImageCardSplitScrollView() override;
    /// The card's loading, then the right image view and its mask, the splitter
    /// (attached in the superview, so the card must have one) and the display link.
    void awakeFromNib() override;

    double splitFraction() const { return splitFraction_; }
    void setSplitFraction(double f);
    std::shared_ptr<UIImage> rightImage() const;
    void setRightImage(const std::shared_ptr<UIImage>& image);
    const std::shared_ptr<UIImageView>& rightImageView() const { return rightImageView_; }
    const std::shared_ptr<CAShapeLayer>& rightMask() const { return rightMask_; }
    MQSimpleImageCardSplitterView* splitterView() const { return splitterView_.lock().get(); }
    const std::shared_ptr<CADisplayLink>& displayLink() const { return displayLink_; }

    /// Clamps the fraction, cuts the mask at the line and updates the splitter.
    void updateSplitter(double fraction);
    /// The contents' rectangle in the card's visible coordinates.
    CGRect localContentRect() const;
    void startDisplayLink();
    void displayLinkUpdate();
    void scrollViewDidScroll(UIScrollView* scrollView) override;
    /// Zoom steps (an animated zoom steps on the clock) keep the display link running.
    void scrollViewDidZoom(UIScrollView* scrollView) override;

private:
    double splitFraction_ = 0.5;
    std::shared_ptr<UIImageView> rightImageView_;
    std::shared_ptr<CAShapeLayer> rightMask_;
    std::weak_ptr<MQSimpleImageCardSplitterView> splitterView_;
    std::shared_ptr<CADisplayLink> displayLink_;
    double displayLinkStart_ = 0;
};
