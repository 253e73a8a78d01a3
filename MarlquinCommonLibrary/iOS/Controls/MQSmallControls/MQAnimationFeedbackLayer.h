#pragma once
// A layer whose only job is to report, frame by frame, the current value of
// an animated number: setting animatedValue animates linearly from the value
// shown, and every redraw during the animation tells the delegate the value of
// that moment. It draws nothing itself.

#include <QuartzCore/CALayer.h>

#include <memory>

class MQAnimationFeedbackLayer;

class MQAnimationFeedbackLayerDelegate {
public:
    virtual ~MQAnimationFeedbackLayerDelegate() = default;
    virtual void animationFeedbackViewWillRefresh(MQAnimationFeedbackLayer* layer, double progress) = 0;
};

class MQAnimationFeedbackLayer : public CALayer {
public:
    /// A layer of frame (0, 0, 100, 100) with animatedValue 0.
    static std::shared_ptr<MQAnimationFeedbackLayer> make();
    MQAnimationFeedbackLayer() = default;
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<MQAnimationFeedbackLayer>(*this); }

    double animatedValue() const;
    /// Animates linearly from the value shown now over 0.25 s.
    void setAnimatedValue(double value);
    /// Held unretained: the owner keeps it alive while set.
    MQAnimationFeedbackLayerDelegate* animationFeedbackDelegate() const { return feedbackDelegate_; }
    void setAnimationFeedbackDelegate(MQAnimationFeedbackLayerDelegate* d) { feedbackDelegate_ = d; }

    bool needsDisplayForKey(const std::string& key) const override;
    CAAnimationRef actionForKey(const std::string& key) override;
    void drawInContext(CGContextRef ctx) override;

private:
    MQAnimationFeedbackLayerDelegate* feedbackDelegate_ = nullptr;
};
