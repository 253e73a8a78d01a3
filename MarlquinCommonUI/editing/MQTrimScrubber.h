#pragma once
// The scrubber with a trim range: two drawn handles over the thumbnail strip
// mark the start and the end of the part to keep, joined above and below by
// thin bars in the trim colour. Handles keep at least one second apart, the
// marker stays between them, and every handle move reports the new trim time
// to the delegate.

#include "MQScrubber.h"

#include <array>

/// A trim handle: a marker handle that draws a tab with a grip.
class MQScrubberTrimmerHandle : public MQScrubberHandle {
public:
    MQScrubberTrimmerHandle();
    bool isRightHandle = false;
    void drawRect(CGRect rect) override;
};

/// The overlay holding the two handles (left first).
class MQScrubberTrimmer : public UIView {
public:
    /// A trimmer with its two handles set up.
    static std::shared_ptr<MQScrubberTrimmer> make();
    MQScrubberTrimmer();
    std::array<std::shared_ptr<MQScrubberTrimmerHandle>, 2> handles;
    void setupHandles();
};

class MQTrimScrubber : public MQScrubber {
public:
    /// How far each handle reaches into the kept range.
    static constexpr CGFloat handleOffset = MQScrubberConstants::scrubberCornerRadius;

    static std::shared_ptr<MQTrimScrubber> make(CGRect frame = CGRectZero);
    explicit MQTrimScrubber(CGRect frame = CGRectZero);

    std::shared_ptr<MQScrubberTrimmer> trimmer;
    /// What the current drag moves: the marker or a handle.
    UIView* dragItem = nullptr;
    CMTime editStartTime = kCMTimeZero;
    CMTime editEndTime = kCMTimeZero;

    const std::shared_ptr<MQScrubberTrimmerHandle>& leftHandle() const { return trimmer->handles[0]; }
    const std::shared_ptr<MQScrubberTrimmerHandle>& rightHandle() const { return trimmer->handles[1]; }

    void setVideoAsset(std::shared_ptr<AVAsset> asset) override;
    void layoutDidChange() override;
    void layoutSubviews() override;
    void reset() override;
    using MQScrubber::setMarkerPosition;
    void setMarkerPosition(CGFloat fraction, bool animated, bool informDelegate) override;
    void didMoveMarker(UIGestureRecognizer* recognizer) override;

    void setHandlePosition(MQScrubberHandle* handle, CGFloat fraction, bool animated, bool informDelegate);
    /// The fraction kept on the track and at least one second from the other handle.
    CGFloat clampedHandlePosition(MQScrubberHandle* handle, CGFloat fraction) const;

protected:
    void setupViews() override;
    void setupTrimmer();

private:
    /// Set at began; a drag whose began never came moves nothing.
    bool dragBegan_ = false;
};
