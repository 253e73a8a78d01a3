#pragma once
// The progress views of the sharing screen. VideoExportProgressView is the
// export drawer's content: a title over a thin bar, driven by a small state
// machine (1 progress, 2 indeterminate, 3 complete, 4 reset, 5 cancelled, 6 failed) that
// ends an export by shrinking the bar into a square and drawing a check mark or
// a cross in it. VideoExportProgressBar is that bar, with its sliding stripes
// and marks. RoundProgressIndicator is a small pie filling clockwise from
// twelve o'clock; AutosaveCancelButton is the ring-shaped cancel button of the
// autosave panel. Main thread only.

#include <QuartzCore/CAAnimation.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UIView.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CAShapeLayer;
class NSLayoutConstraint;
class UIColor;
class UILabel;

class VideoExportProgressBarAnimationDelegate {
public:
    virtual ~VideoExportProgressBarAnimationDelegate() = default;
    /// The stripes have faded out at the start of the finish.
    virtual void indeterminateStateBarHidden() = 0;
};

class VideoExportProgressBar : public UIProgressView {
public:
    explicit VideoExportProgressBar(CGRect frame);
    void configureView();
    std::shared_ptr<VideoExportProgressBarAnimationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VideoExportProgressBarAnimationDelegate> d) { delegate_ = std::move(d); }
    bool checkmarkAnimationInProgress() const { return checkmarkAnimationInProgress_; }
    void layoutSubviews() override;

    void showIndeterminateStateAndAnimateBar();
    void animateIndeterminateIndication();
    void hideIndeterminateStateAndAnimateFinishState();
    void hideIndeterminateState();
    void checkMarkAnimation();
    void crossMarkAnimation();
    void hideCheckMark();
    /// The mark's animation ended.
    void markAnimationDidStop();

    const std::shared_ptr<UIView>& indeterminateIndicationView() const { return indeterminateIndicationView_; }
    const std::shared_ptr<CAShapeLayer>& checkMarkLayer() const { return checkMarkLayer_; }

private:
    void animateMark(const std::vector<std::pair<CGPoint, CGPoint>>& strokes, double duration, bool check);
    std::weak_ptr<VideoExportProgressBarAnimationDelegate> delegate_;
    bool checkmarkAnimationInProgress_ = false;
    std::shared_ptr<UIView> indeterminateIndicationView_;
    std::shared_ptr<CAShapeLayer> checkMarkLayer_;
    std::shared_ptr<CAAnimationDelegate> markDelegate_;
};

class VideoExportProgressView : public UIView, public VideoExportProgressBarAnimationDelegate {
public:
    enum State : uint64_t {
        StateNone = 0,
        StateProgress = 1,
        StateIndeterminate = 2,
        StateComplete = 3,
        StateReset = 4,
        StateCancelled = 5,
        StateFailed = 6  // as cancelled, titled as a failure
    };
    static std::shared_ptr<VideoExportProgressView> initWithFrame(CGRect frame, double barWidth = 0);
    explicit VideoExportProgressView(CGRect frame);

    /// The only way to drive the view (ignored while a mark is being drawn).
    void changeState(State state, const std::optional<std::string>& title, double progress);
    /// The title in upper case.
    void changeTitleText(const std::string& text);
    void resetView();
    void animateFinishState();
    void indeterminateStateBarHidden() override;
    void updateConstraints() override;

    State state() const { return state_; }
    double barWidth() const { return barWidth_; }
    void setBarWidth(double w) {
        barWidth_ = w;
        setNeedsUpdateConstraints();
    }
    bool stopAnimation() const { return stopAnimation_; }
    const std::shared_ptr<UILabel>& title() const { return title_; }
    const std::shared_ptr<VideoExportProgressBar>& progressBar() const { return progressBar_; }
    const std::shared_ptr<NSLayoutConstraint>& barWidthConstraint() const { return barWidthConstraint_; }
    const std::shared_ptr<NSLayoutConstraint>& barHeightConstraint() const { return barHeightConstraint_; }

private:
    void configureView();
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<VideoExportProgressBar> progressBar_;
    std::shared_ptr<NSLayoutConstraint> barWidthConstraint_, barHeightConstraint_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    State state_ = StateNone;
    double barWidth_ = 0;
    bool stopAnimation_ = false;
    bool built_ = false;
};

class RoundProgressIndicator : public UIView {
public:
    explicit RoundProgressIndicator(CGRect frame);
    /// As decoded from a storyboard: the accent colour.
    static std::shared_ptr<RoundProgressIndicator> fromStoryboard(CGRect frame);
    void changeProgress(double p);
    /// Fades in; with `reset` the pie starts empty, without it nothing happens past 0.95.
    void show(bool reset);
    /// Fades out, filled first with `fill`.
    void hide(bool fill);
    void drawRect(CGRect rect) override;
    std::shared_ptr<UIColor> circleColor() const { return circleColor_; }
    void setCircleColor(std::shared_ptr<UIColor> c) {
        circleColor_ = std::move(c);
        setNeedsDisplay();
    }
    double lastProgress() const { return lastProgress_; }
    const std::shared_ptr<CAShapeLayer>& circleLayer() const { return circleLayer_; }

private:
    std::shared_ptr<UIColor> circleColor_;
    std::shared_ptr<CAShapeLayer> circleLayer_;
    double lastProgress_ = 0;
};

class AutosaveCancelButton : public UIButton {
public:
    explicit AutosaveCancelButton(CGRect frame);
    void drawRect(CGRect rect) override;
    void setHighlighted(bool h) override;
    const std::shared_ptr<CAShapeLayer>& circleLayer() const { return circleLayer_; }

private:
    std::shared_ptr<CAShapeLayer> circleLayer_;
};
