#pragma once
// CaptureButton: the round shutter and record button of the capture panel.
// Three shape layers (built on the first draw and kept with that geometry):
// the recording ring that sweeps clockwise from twelve o'clock while a clip
// records, the inner disc, and the outer ring that grows in on first showing
// and shrinks while pressed. The touch area reaches 16 pt beyond the drawn
// edge on every side.
#include <QuartzCore/CAAnimation.h>
#include <UIKit/UIButton.h>

#include <memory>

class CAShapeLayer;

class CaptureButton : public UIButton, public CAAnimationDelegate {
public:
    explicit CaptureButton(CGRect frame = CGRectZero);

    /// Accent (disc, ring), the sweep ring's colour and the pressed disc.
    static std::shared_ptr<UIColor> accentColor();
    static std::shared_ptr<UIColor> sweepColor();
    static std::shared_ptr<UIColor> pressedColor();

    bool ready() const { return ready_; }
    void setReady(bool v) { ready_ = v; }
    double recordButtonDuration() const { return recordButtonDuration_; }
    void setRecordButtonDuration(double v) { recordButtonDuration_ = v; }
    std::shared_ptr<CAShapeLayer> innerCircleLayer() const { return innerCircleLayer_.lock(); }
    std::shared_ptr<CAShapeLayer> outerCircleLayer() const { return outerCircleLayer_.lock(); }
    const std::shared_ptr<CAShapeLayer>& videoCaptureLayer() const { return videoCaptureLayer_; }

    void drawRect(CGRect rect) override;
    void startUpCaptureButtonAnimation();
    void startCapturingAnimation();
    void startVideoRecordingAnimation();
    void endAnimation();
    void animationDidStop(CAAnimation* animation, bool finished) override;

    UIView* hitTest(CGPoint point, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    /// While the control's actions for a press (a release) run: when it happened (media time, the
    /// touch's own time), so that a press a busy main thread handles late keeps its moment. 0 otherwise.
    double pressTime() const { return pressTime_; }
    double releaseTime() const { return releaseTime_; }

private:
    std::shared_ptr<CAAnimationDelegate> selfDelegate();
    /// Builds the three layers for the rect (once).
    void buildLayers(CGRect rect);

    bool ready_ = false;
    double pressTime_ = 0, releaseTime_ = 0;
    double recordButtonDuration_ = 10;
    std::weak_ptr<CAShapeLayer> innerCircleLayer_, outerCircleLayer_;
    std::shared_ptr<CAShapeLayer> videoCaptureLayer_;
};
