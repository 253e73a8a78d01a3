// The media editor as a host app builds it: a picked or given movie loops in
// the player; the trim scrubber cuts it (its marker follows playback and
// seeks exactly while dragged); play, mute and one-frame steps; a panel chain
// with crop ratios in a rotating row and a frame-rate carousel; and the trim
// exported as a movie with progress, cut to the crop outlined over the
// picture, into the user's Videos folder (in a folder named after the
// program) under a name no earlier export has. A file that is not a movie, or
// is cut short, is reported and changes nothing.
#include "DemoScreens.h"

#include "MarlquinCommonUI/editing/MQAspectRatioType.h"
#include "MarlquinCommonUI/editing/MQCarouselScrollView.h"
#include "MarlquinCommonUI/editing/MQEditableAVAssetVideo.h"
#include "MarlquinCommonUI/editing/MQEditorPanel.h"
#include "MarlquinCommonUI/editing/MQRotatingView.h"
#include "MarlquinCommonUI/editing/MQTouchSelectStackView.h"
#include "MarlquinCommonUI/editing/MQTrimScrubber.h"
#include "MarlquinCommonUI/helpers/MQFileHelper.h"
#include "MarlquinCommonUI/helpers/MQStringHelper.h"
#include "MarlquinCommonUI/picker/MQImagePicker.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVVideoComposition.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSLog.h>
#include <PhotosUI/PHShareSheetSaving.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStackView.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// The button keeps the action for as long as it lives. An action that held the screen strongly
// would keep that screen alive through its own button, so the callers here capture it weakly.
std::shared_ptr<UIButton> makeButton(const std::string& title, std::function<void()> action) {
    auto b = UIButton::buttonWithType(UIButtonTypeSystem);
    b->setTitle(title, UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    b->setBackgroundColor(UIColor::secondarySystemBackgroundColor());
    b->layer()->setCornerRadius(8);
    b->addTarget(
        b.get(), [action](UIControl*) { action(); }, UIControlEventTouchUpInside);
    return b;
}

std::shared_ptr<UILabel> makeLabel(CGFloat size, std::shared_ptr<UIColor> color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFontOfSize(size, UIFontWeightMedium));
    l->setTextColor(std::move(color));
    l->setTextAlignment(NSTextAlignmentCenter);
    return l;
}

// Minutes and zero-padded seconds with hundredths: 75.5 gives 1 and 15.5, printed as "1:15.50",
// and 5.2 gives "0:05.20".
std::string clock(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", int(seconds) / 60, std::fmod(seconds, 60.0));
    return text;
}

/// The stored pixels of the centred crop of `ratio` (width over height as the picture is shown) of
/// the track's picture, in even sizes as the encoder takes them; none when that is the whole picture.
std::optional<CGRect> storedCrop(const AVAssetTrackRef& track, double ratio) {
    // Works in the space of the shown picture and maps the result back to stored pixels. A 1920 by
    // 1080 track turned a quarter is shown as 1080 by 1920; ratio 1 cuts a square of 1080 from its
    // middle, which is x 420, y 0 in the stored picture.
    const CGSize natural = track->naturalSize();
    // Written as a negation so that a NaN ratio is refused along with zero and negative ones.
    if (!(ratio > 0) || natural.width < 2 || natural.height < 2) return std::nullopt;
    CGAffineTransform turn = track->preferredTransform();
    // Only the turn or flip matters here. Without the translation the turned rectangle may start
    // at a negative origin, which the cut allows for by adding shown.origin, and the inverse leads
    // back to stored pixels counted from 0.
    turn.tx = turn.ty = 0;
    const CGRect shown = CGRectApplyAffineTransform(CGRectMake(0, 0, natural.width, natural.height), turn);
    // Full width is tried first; if the height then exceeds the picture, full height is used and
    // the width follows. For 1920 by 1080 at 1:1, h would be 1920, so both become 1080.
    double w = shown.size.width, h = w / ratio;
    if (h > shown.size.height) h = shown.size.height, w = h * ratio;
    const CGRect cut =
        CGRectMake(shown.origin.x + (shown.size.width - w) / 2, shown.origin.y + (shown.size.height - h) / 2, w, h);
    const CGRect stored = CGRectApplyAffineTransform(cut, CGAffineTransformInvert(turn));
    // Rounds down to even, so the crop never grows past the picture. A 9:16 crop of 1920 by 1080
    // is 607.5 wide and becomes 606.
    const double sw = std::floor(stored.size.width / 2) * 2, sh = std::floor(stored.size.height / 2) * 2;
    if (sw < 2 || sh < 2 || (sw >= natural.width && sh >= natural.height)) return std::nullopt;
    // Centres the rounded size anew on the middle of the exact crop: 960 - 303 = 657 in that
    // example. Whole numbers are needed for the pixel copy, and the clamp keeps the far edge
    // inside the picture.
    const double x = std::clamp(std::round(CGRectGetMidX(stored) - sw / 2), 0.0, natural.width - sw);
    const double y = std::clamp(std::round(CGRectGetMidY(stored) - sh / 2), 0.0, natural.height - sh);
    return CGRectMake(x, y, sw, sh);
}

/// A composition that cuts `crop` (stored pixels) out of every picture.
std::shared_ptr<AVVideoComposition> cropComposition(CGRect crop) {
    // The handler runs later, once per picture, so it captures these numbers by value.
    const size_t x = size_t(crop.origin.x), y = size_t(crop.origin.y);
    const size_t w = size_t(crop.size.width), h = size_t(crop.size.height);
    auto composition =
        AVVideoComposition::videoCompositionWithFrameHandler([x, y, w, h](const CVPixelBufferRef& source, CMTime) {
            CVPixelBufferRef out;
            // The tests run from left to right, so the output buffer is created only after the
            // source has proved to be BGRA and large enough for the crop. If one fails, an empty
            // buffer is returned and nothing is copied.
            if (CVPixelBufferGetPixelFormatType(source) != kCVPixelFormatType_32BGRA ||
                CVPixelBufferGetWidth(source) < x + w || CVPixelBufferGetHeight(source) < y + h ||
                CVPixelBufferCreate(w, h, kCVPixelFormatType_32BGRA, nullptr, &out) != kCVReturnSuccess)
                return CVPixelBufferRef();
            // Base addresses are valid only while a buffer is locked, so both locks come before
            // the pointers are taken. The source is locked read-only, and its unlock must carry
            // the same flag.
            CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
            CVPixelBufferLockBaseAddress(out, 0);
            const auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(source));
            auto* to = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
            // Rows may be padded beyond width * 4, and differently in each buffer. That is why the
            // copy goes row by row, with 4 bytes a pixel, instead of in one block.
            const size_t fromRow = CVPixelBufferGetBytesPerRow(source), toRow = CVPixelBufferGetBytesPerRow(out);
            for (size_t row = 0; row < h; ++row)
                std::memcpy(to + row * toRow, from + (y + row) * fromRow + x * 4, w * 4);
            CVPixelBufferUnlockBaseAddress(out, 0);
            CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
            return out;
        });
    // Has to match the size of the buffers the handler returns.
    composition->setRenderSize(crop.size);
    return composition;
}

/// A panel of the chain: its view is laid out by the editor, its content by the maker.
class DemoPanel : public MQEditorPanel {
public:
    explicit DemoPanel(std::string name) : name_(std::move(name)) {}
    void loadView() override {
        // The size is a provisional one; viewDidLayoutSubviews of the editor gives the panel its
        // real frame.
        auto v = std::make_shared<UIView>(CGRectMake(0, 0, 355, 150));
        v->setBackgroundColor(UIColor::tertiarySystemBackgroundColor());
        setView(v);
    }
    /// Panels rest where the editor lays them out (the base rests at its own bounds' middle).
    CGPoint center() override { return rest; }
    // The middle of the panel's frame in the editor's coordinates. viewDidLayoutSubviews sets it
    // together with the frame, and the two must change together.
    CGPoint rest{0, 0};
    void didShow() override { NSLog("Panel %s shown", name_.c_str()); }
    void didDismiss() override { NSLog("Panel %s closed", name_.c_str()); }

private:
    std::string name_;
};

// Screen built around video_, which is null until a movie has passed playable(). The scrubber's
// handles write trimStart_ and trimEnd_, while appliedStart_ and appliedEnd_ hold the range the
// player has loaded. applyTrim() carries the first pair over to the second, and playing, stepping,
// releasing the marker and exporting call it before they act. ratio_ and rate_ come from the
// panels and outlast a change of movie.
class DemoEditVC : public UIViewController,
                   public MQScrubberDelegate,
                   public MQTouchSelectStackViewDelegate,
                   public MQCarouselScrollViewDelegate,
                   public ImagePickerDelegate {
public:
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        setTitle("Edit");
        view()->setBackgroundColor(UIColor::systemBackgroundColor());
        player_ = std::make_shared<UIView>();
        player_->setBackgroundColor(UIColor::blackColor());
        player_->setClipsToBounds(true);
        view()->addSubview(player_);
        poster_ = std::make_shared<UIImageView>();
        view()->addSubview(poster_);
        crop_ = std::make_shared<UIView>();
        // The outline lies above the player, so it must not take the touches meant for what is
        // under it.
        crop_->setUserInteractionEnabled(false);
        crop_->layer()->setBorderWidth(2);
        crop_->layer()->setBorderColor(UIColor::systemYellowColor()->CGColor());
        crop_->setHidden(true);
        view()->addSubview(crop_);

        scrubber_ = MQTrimScrubber::make();
        scrubber_->setScrubberViewDelegate(std::static_pointer_cast<MQScrubberDelegate>(self()));
        view()->addSubview(scrubber_);

        std::weak_ptr<DemoEditVC> weak = self();
        // Turns a member function into a button action that holds the screen weakly. The screen
        // owns the buttons, so a strong pointer would form a cycle; once the screen is gone, the
        // action does nothing.
        auto act = [weak](void (DemoEditVC::*f)()) {
            return [weak, f] {
                if (auto s = weak.lock()) ((*s).*f)();
            };
        };
        back_ = makeButton("◀ Frame", act(&DemoEditVC::stepBack));
        play_ = makeButton("Play", act(&DemoEditVC::togglePlay));
        forward_ = makeButton("Frame ▶", act(&DemoEditVC::stepForward));
        mute_ = makeButton("Muted", act(&DemoEditVC::toggleMute));
        export_ = makeButton("Export", act(&DemoEditVC::exportTrim));
        choose_ = makeButton("Choose…", act(&DemoEditVC::choose));
        tools_ = makeButton("Tools", act(&DemoEditVC::openTools));
        for (auto& b : {back_, play_, forward_, mute_, export_, choose_, tools_}) view()->addSubview(b);
        range_ = makeLabel(13, UIColor::secondaryLabelColor());
        status_ = makeLabel(14, UIColor::labelColor());
        status_->setNumberOfLines(2);
        status_->setText("No movie yet");
        view()->addSubview(range_);
        view()->addSubview(status_);
        // Must happen before the first layout, because viewDidLayoutSubviews uses the panels and
        // their contents without checking them.
        buildPanels();
        // Opening comes late because openMovie() uses the player view, the poster, the scrubber
        // and the status label. updateControls() runs after it in either case, so the playback
        // buttons start disabled when there is no movie.
        const std::string given = DemoOptions::shared().editMovie;
        if (!given.empty()) openMovie(given, std::filesystem::path(given).filename().string());
        updateControls();
    }

    void viewDidLayoutSubviews() override {
        UIViewController::viewDidLayoutSubviews();
        const CGRect b = view()->bounds();
        const UIEdgeInsets safe = view()->safeAreaInsets();
        const CGFloat w = b.size.width;
        CGFloat y = safe.top + 8;
        player_->setFrame(CGRectMake(10, y, w - 20, 220));
        poster_->setFrame(player_->frame());
        // The movie's picture is fitted to the player view, so it has to be told when that frame
        // changes. The crop outline is worked out from the same frame and follows.
        if (video_) video_->updatePlayerFrame();
        updateCrop();
        y += 226;
        scrubber_->setFrame(CGRectMake(0, y, w, 80));
        y += 80;
        range_->setFrame(CGRectMake(10, y, w - 20, 18));
        y += 22;
        // Five buttons between margins of 10 with four gaps of 6: a width of 375 leaves 331, or
        // 66.2 for each.
        const CGFloat bw = (w - 20 - 4 * 6) / 5;
        CGFloat x = 10;
        for (auto& button : {back_, play_, forward_, mute_, export_}) {
            button->setFrame(CGRectMake(x, y, bw, 40));
            x += bw + 6;
        }
        y += 46;
        // Two buttons with margins of 10 and a gap of 6 between them; at 375 each is 174.5 wide
        // and the second starts at 190.5.
        choose_->setFrame(CGRectMake(10, y, (w - 26) / 2, 40));
        tools_->setFrame(CGRectMake(16 + (w - 26) / 2, y, (w - 26) / 2, 40));
        y += 46;
        status_->setFrame(CGRectMake(10, y, w - 20, 36));
        y += 40;
        // The panels take the height that is left, but at least 120, since their lowest button
        // ends at 82 + 36 = 118.
        const CGRect panelFrame =
            CGRectMake(10, y, w - 20, std::max<CGFloat>(120, b.size.height - safe.bottom - y - 6));
        // The three panels share one frame, so a panel opened from the root covers it exactly.
        for (auto& p : {root_, cropPanel_, ratePanel_}) {
            p->view()->setFrame(panelFrame);
            p->rest = CGPointMake(CGRectGetMidX(panelFrame), CGRectGetMidY(panelFrame));
        }
        // Comes after the frames are set, as it reads the root panel's bounds.
        layoutPanels();
    }

    // ---- Opening ------------------------------------------------------------

    /// Opens the movie when it is one that plays to its end; otherwise says so and changes nothing.
    void openMovie(const std::string& path, const std::string& name) {
        // The new movie is tried out as a separate object. Until it passes, video_ and the trim
        // are untouched, so a refused file leaves the current movie as it was.
        auto candidate = std::make_shared<MQEditableAVAssetVideo>(NSURL::fileURLWithPath(path));
        if (!playable(*candidate)) {
            status_->setText("\u201c" + name + "\u201d is not a movie that can be edited.");
            NSLog("Not a movie: %s", path.c_str());
            return;
        }
        // The old movie is reset before the new one is given the same player view, poster and
        // scrubber.
        if (video_) video_->reset();
        video_ = candidate;
        video_->avPlayerView = player_;
        video_->posterFrameImageView = poster_;
        video_->scrubber = scrubber_;
        video_->load();
        video_->updatePlayerFrame();
        scrubber_->setVideoAsset(video_->avAsset);
        // Both pairs of times are set to the whole movie. As they are equal, applyTrim() has
        // nothing to do until a handle moves.
        trimStart_ = kCMTimeZero;
        trimEnd_ = video_->avAsset->duration();
        appliedStart_ = trimStart_;
        appliedEnd_ = trimEnd_;
        // A frame rate chosen earlier, even before a movie was open, is carried over. Without a
        // choice the movie object's own value stays.
        if (rate_) video_->frameRate = rate_;
        name_ = name;
        status_->setText("Editing \u201c" + name + "\u201d");
        NSLog("Opened movie %s (%.2f s)", path.c_str(), CMTimeGetSeconds(trimEnd_));
        video_->play();
        updateControls();
    }

    /// A video track whose first and last pictures decode.
    static bool playable(MQEditableAVAssetVideo& v) {
        // A file cut short can still have a readable header and a plausible duration, so decoding
        // both ends is what decides.
        if (!v.avAsset || !v.avAsset->isReadable()) return false;
        auto tracks = v.avAsset->tracksWithMediaType(AVMediaTypeVideo);
        const CMTime duration = v.avAsset->duration();
        // The negated comparison also turns away a duration that is not a number, which an invalid
        // CMTime gives.
        if (tracks.empty() || !(CMTimeGetSeconds(duration) > 0)) return false;
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(v.avAsset);
        // With zero tolerance the generator must decode the very time asked for. By default it may
        // answer with a nearby picture, which would hide a missing end.
        generator->setRequestedTimeToleranceBefore(kCMTimeZero);
        generator->setRequestedTimeToleranceAfter(kCMTimeZero);
        generator->setMaximumSize(CGSizeMake(64, 64));
        // The end of a time range is not part of it, so the last picture is asked for 1/600 s
        // earlier: a track that ends at 10 s is probed at about 9.998 s.
        const CMTime last = CMTimeRangeGetEnd(tracks.front()->timeRange()) - CMTimeMake(1, 600);
        return generator->copyCGImageAtTime(kCMTimeZero, nullptr, nullptr) &&
               generator->copyCGImageAtTime(last, nullptr, nullptr);
    }

    void choose() {
        // The picker is made on first use and kept for later ones. It is given this screen as a
        // weak delegate, so holding it here forms no cycle.
        if (!picker_) {
            picker_ = makeDemoPicker(MQImagePickerMediaType::video, *this,
                                     std::static_pointer_cast<ImagePickerDelegate>(self()));
        }
        picker_->show();
    }
    void imagePickerDidPickImage(const PHAssetRef&, const NSData&) override {}
    void imagePickerDidPickVideo(const PHAssetRef&, const std::shared_ptr<AVURLAsset>& file,
                                 const std::shared_ptr<AVAsset>&) override {
        // A picked movie goes through the same test as one given at the start, and its file name
        // becomes the base of the export's name.
        openMovie(file->URL().path(), file->URL().lastPathComponent());
    }
    void imagePickerDidPasteImage(const std::shared_ptr<UIImage>&) override {}
    void imagePickerDidDismiss() override {}
    void imagePickerDidFailPhotoAccess() override { status_->setText("No access to the photo library"); }
    void imagePickerHasNoAlbums() override { status_->setText("The library has no movies to show"); }

    // ---- Playback -------------------------------------------------------------

    void togglePlay() {
        if (!video_) return;
        // Handles moved since the last load take effect first, so Play starts the range they show.
        // Whether to pause or play is asked only after that.
        applyTrim();
        if (video_->isPlaying())
            video_->pause();
        else
            video_->play();
        updateControls();
    }
    void toggleMute() {
        if (!video_) return;
        video_->setIsMuted(!video_->isMuted());
        updateControls();
    }
    void stepBack() { step(MQVideoSeekDirection::backward); }
    void stepForward() { step(MQVideoSeekDirection::forward); }
    void step(MQVideoSeekDirection direction) {
        if (!video_) return;
        // The trim goes first because loading a new range after the seek would undo the step.
        // Pausing lets the picture stay on the frame reached.
        applyTrim();
        video_->pause();
        video_->seekToDirection(direction);
        updateControls();
    }

    // ---- Trim scrubber ----------------------------------------------------------

    void scrubberWillInterruptPlayback(MQScrubber*) override {
        if (video_ && video_->isPlaying()) {
            video_->pause();
            updateControls();
        }
    }
    void scrubberMarkerDidChange(MQScrubber* s, double, CMTime time) override {
        // The marker also moves when playback drives it. Only a drag may seek, or the player would
        // be sent back to its own position again and again.
        if (!video_ || !s->dragInProgress()) return;
        // The scrubber counts from the start of the whole movie, the player from the start of the
        // applied trim. With that at 4 s, a marker at 6.5 s means 2.5 s in the player; a marker at
        // 3 s would be negative and becomes 0.
        const CMTime relative = time - appliedStart_;
        video_->scrubTo(relative < kCMTimeZero ? kCMTimeZero : relative);
    }
    void scrubberMarkerDidEndScrubbing(MQScrubber*, double, CMTime time) override {
        if (!video_) return;
        // Must precede the subtraction below, since it may change appliedStart_. While the drag
        // lasted, the range loaded before it stayed in use.
        applyTrim();
        const CMTime relative = time - appliedStart_;
        video_->seekTo(relative < kCMTimeZero ? kCMTimeZero : relative);
    }
    void scrubberTimeStartDidChange(MQScrubber*, double, CMTime time) override {
        // Only the wanted time is noted and the text updated. Loading the player again at each
        // move of the handle would be costly, so that waits for applyTrim().
        trimStart_ = time;
        updateRange();
    }
    void scrubberTimeEndDidChange(MQScrubber*, double, CMTime time) override {
        trimEnd_ = time;
        updateRange();
    }
    bool scrubberThumbnailsShouldLoad(MQScrubber*) override { return true; }
    void scrubberThumbnailsDidLoad(MQScrubber*) override { NSLog("Thumbnails loaded"); }
    void scrubberSplitDidFinishAnimating(MQScrubber*) override {}

    /// The player plays the trimmed range once the trim has changed.
    void applyTrim() {
        // With an unchanged trim this returns at once, so callers can use it freely without
        // restarting the player.
        if (!video_ || (trimStart_ == appliedStart_ && trimEnd_ == appliedEnd_)) return;
        appliedStart_ = trimStart_;
        appliedEnd_ = trimEnd_;
        video_->editStartTime = appliedStart_;
        video_->editEndTime = appliedEnd_;
        video_->chaseTime = kCMTimeInvalid;
        video_->load();
        NSLog("Trim %.3f-%.3f", CMTimeGetSeconds(appliedStart_), CMTimeGetSeconds(appliedEnd_));
    }

    // ---- Export ---------------------------------------------------------------

    void exportTrim() {
        // One export at a time. Besides this check, updateControls() disables the button while one
        // is running.
        if (!video_ || video_->isExportInProgress) return;
        // Makes the exported range the one the handles show, and the length reported below is
        // taken from the same applied times.
        applyTrim();
        video_->pause();
        // Where a person finds it: the Videos folder, under a name of its own (an earlier export stays).
        const std::string folder = PHShareSheetSavedFilesFolder(true);
        std::error_code ec;
        // A failure here does not throw; it shows later as an export that did not finish.
        std::filesystem::create_directories(folder, ec);
        const std::string stem = std::filesystem::path(name_).stem().string();
        // "holiday.mp4" leads to "holiday edited.mov", and a name without a stem to "Movie
        // edited.mov".
        const std::string path = PHShareSheetUnusedPath(folder, (stem.empty() ? "Movie" : stem) + " edited.mov");
        const NSURL url = NSURL::fileURLWithPath(path);
        std::optional<CGRect> crop;
        auto tracks = video_->avAsset->tracksWithMediaType(AVMediaTypeVideo);
        // No ratio or the original one exports the whole picture. storedCrop() may also return
        // nothing, when the crop would be the whole picture or too small, and then no composition
        // is used.
        if (ratio_ && *ratio_ != MQAspectRatioType::original && !tracks.empty())
            crop = storedCrop(tracks.front(), ratio_->ratio());
        std::weak_ptr<DemoEditVC> weak = self();
        // Worked out now and captured by value, because the trim may be changed while the export
        // is running.
        const double seconds = CMTimeGetSeconds(appliedEnd_ - appliedStart_);
        status_->setText("Exporting…");
        // The export cuts the outlined crop; the player keeps showing the whole picture under the outline.
        video_->videoComposition = crop ? cropComposition(*crop) : nullptr;
        // The composition is in place only around this call and is cleared right after it, so a
        // later load of the player is not cropped. Both callbacks hold the screen weakly, as it
        // may be closed before the export ends.
        video_->exportTo(
            url,
            [weak](float progress) {
                // The cast cuts off the fraction, so 0.996 reads 99% and 100% appears only at the
                // very end.
                if (auto s = weak.lock()) s->status_->setText("Exporting " + std::to_string(int(progress * 100)) + "%");
            },
            [weak, path, seconds](bool ok) {
                auto s = weak.lock();
                // If the screen has been closed, neither the status nor editedMovie is updated;
                // the file itself does not depend on this callback.
                if (!s) return;
                if (ok) {
                    const std::filesystem::path file(path);
                    s->status_->setText("Exported " + clock(seconds) + " to \u201c" + file.filename().string() +
                                        "\u201d in " + file.parent_path().string());
                    NSLog("Exported %s (%.3f s)", path.c_str(), seconds);
                    DemoOptions::shared().editedMovie = path;  // the Share screen offers it next
                } else {
                    s->status_->setText("The export did not finish.");
                    NSLog("Export failed");
                }
                // Brings the buttons back into line with the export's state, on success and
                // failure alike.
                s->updateControls();
            });
        video_->videoComposition = nullptr;
        if (crop)
            NSLog("Export cropped to %.0f × %.0f at (%.0f, %.0f)", crop->size.width, crop->size.height, crop->origin.x,
                  crop->origin.y);
        // Follows the start of the export, so the playback and export buttons are disabled while
        // it runs.
        updateControls();
    }

    // ---- Panels: crop ratios and frame rates -------------------------------------

    void buildPanels() {
        root_ = std::make_shared<DemoPanel>("Tools");
        cropPanel_ = std::make_shared<DemoPanel>("Crop");
        ratePanel_ = std::make_shared<DemoPanel>("Frame rate");
        for (auto& p : {root_, cropPanel_, ratePanel_}) {
            // Each panel is a child controller whose view sits in the editor from the start but
            // hidden. The root is revealed by openTools(), the other two by the root's show().
            addChildViewController(p);
            view()->addSubview(p->view());
            p->view()->setHidden(true);
        }
        std::weak_ptr<DemoEditVC> weak = self();
        auto title = [](const std::string& text) {
            auto l = makeLabel(13, UIColor::secondaryLabelColor());
            l->setText(text);
            return l;
        };
        // Root: two tools.
        rootTitle_ = title("Tools");
        root_->view()->addSubview(rootTitle_);
        openCrop_ = makeButton("Crop", [weak] {
            if (auto s = weak.lock()) s->root_->show(s->cropPanel_, true, false);
        });
        openRate_ = makeButton("Frame rate", [weak] {
            if (auto s = weak.lock()) s->root_->show(s->ratePanel_, true, false);
        });
        // The root has no panel below it to pop to, so closing simply hides its view.
        closeTools_ = makeButton("Close", [weak] {
            if (auto s = weak.lock()) s->root_->view()->setHidden(true);
        });
        for (auto& b : {openCrop_, openRate_, closeTools_}) root_->view()->addSubview(b);

        // Crop: the ratios in a row that stays upright as the device turns.
        cropTitle_ = title("Crop ratio");
        cropPanel_->view()->addSubview(cropTitle_);
        rotating_ = MQRotatingView::make();
        ratios_ = MQTouchSelectStackView::make();
        for (MQAspectRatioType t :
             {MQAspectRatioType::original, MQAspectRatioType::aspect1to1, MQAspectRatioType::aspect4to5,
              MQAspectRatioType::aspect16to9, MQAspectRatioType::aspect9to16}) {
            auto l = makeLabel(14, UIColor::labelColor());
            l->setText(t.localizedTitle());
            ratios_->addArrangedSubview(l);
            // Keeps the same order as the labels in the row, since touchSelectDidSelect() looks
            // the ratio up by the label's index.
            ratioTypes_.push_back(t);
        }
        ratios_->highlightView = std::make_shared<UIView>();
        ratios_->highlightView->setBackgroundColor(UIColor::systemYellowColor()->colorWithAlphaComponent(0.35));
        ratios_->highlightView->layer()->setCornerRadius(6);
        ratios_->setDelegate(std::static_pointer_cast<MQTouchSelectStackViewDelegate>(self()));
        // Added before the row of labels so that it is drawn behind them; the other way round it
        // would tint the text.
        rotating_->addSubview(ratios_->highlightView);
        rotating_->addSubview(ratios_);
        cropPanel_->view()->addSubview(rotating_);
        cropDone_ = makeButton("Done", [weak] {
            if (auto s = weak.lock()) s->cropPanel_->pop(true);
        });
        cropPanel_->view()->addSubview(cropDone_);

        // Frame rate: an endless carousel of rates; the chosen one sets the frame step.
        rateTitle_ = title("Frame step rate");
        ratePanel_->view()->addSubview(rateTitle_);
        carousel_ = MQCarouselScrollView::make();
        // Also the width of one item: layoutPanels() sizes the row from it, so the snapping and
        // the labels stay in step.
        carousel_->snapWidth = 80;
        carousel_->centerIndex = 2;
        auto content = std::make_shared<UIView>();
        auto stack = std::make_shared<UIStackView>();
        stack->setDistribution(UIStackViewDistributionFillEqually);
        content->addSubview(stack);
        carousel_->addSubview(content);
        carousel_->contentView = content;
        carousel_->contentStackView = stack;
        carouselContent_ = content;
        carouselStack_ = stack;
        carousel_->setCarouselDelegate(std::static_pointer_cast<MQCarouselScrollViewDelegate>(self()));
        // The carousel hands over plain views, and the cast leaves alone those that are not
        // labels. The two callbacks must use opposite colours, or a rate once selected would stay
        // marked.
        carousel_->highlightSelection = [](UIView* v, bool) {
            if (auto l = dynamic_cast<UILabel*>(v)) l->setTextColor(UIColor::systemYellowColor());
        };
        carousel_->unhighlightSelection = [](UIView* v, bool) {
            if (auto l = dynamic_cast<UILabel*>(v)) l->setTextColor(UIColor::labelColor());
        };
        // The title serves both as the visible text and as the identifier, which didSelect() turns
        // back into a rate with getTypeFromString().
        for (MQVideoFPS f : MQVideoFPS::allCases()) {
            auto l = makeLabel(16, UIColor::labelColor());
            l->setText(f.title());
            carouselItems_.emplace_back(l, f.title());
        }
        ratePanel_->view()->addSubview(carousel_);
        rateDone_ = makeButton("Done", [weak] {
            if (auto s = weak.lock()) s->ratePanel_->pop(true);
        });
        ratePanel_->view()->addSubview(rateDone_);
    }

    void layoutPanels() {
        // The three panels have the same frame, so the root's bounds serve for the contents of
        // each.
        const CGRect b = root_->view()->bounds();
        const CGFloat w = b.size.width;
        rootTitle_->setFrame(CGRectMake(0, 8, w, 18));
        openCrop_->setFrame(CGRectMake(10, 34, (w - 30) / 2, 40));
        openRate_->setFrame(CGRectMake(20 + (w - 30) / 2, 34, (w - 30) / 2, 40));
        closeTools_->setFrame(CGRectMake(10, 82, w - 20, 36));
        cropTitle_->setFrame(CGRectMake(0, 8, w, 18));
        rotating_->setFrame(CGRectMake(10, 32, w - 20, 40));
        ratios_->setFrame(rotating_->bounds());
        // A fifth of the row, matching the five ratios, is the starting size. Once
        // layoutIfNeeded() has placed the labels, the highlight moves to the selected one, if
        // there is one.
        ratios_->highlightView->setFrame(CGRectMake(0, 0, (w - 20) / 5, 40));
        ratios_->layoutIfNeeded();
        if (auto v = ratios_->viewAt(ratios_->selectedIndex()))
            ratios_->highlightView->setFrame(CGRectMake(v->frame().origin.x, 0, v->frame().size.width, 40));
        cropDone_->setFrame(CGRectMake(10, 82, w - 20, 36));
        rateTitle_->setFrame(CGRectMake(0, 8, w, 18));
        const CGFloat itemWidth = carousel_->snapWidth;
        const CGFloat rowWidth = itemWidth * CGFloat(MQVideoFPS::allCases().size());
        carousel_->setFrame(CGRectMake(0, 32, w, 44));
        // The offset puts the middle of the third item at the centre. With items 80 wide that
        // middle lies at 200, so a panel 355 wide gives an x of 177.5 - 200 = -22.5.
        carouselContent_->setFrame(CGRectMake(w / 2 - itemWidth * 2.5, 0, rowWidth, 44));
        carouselStack_->setFrame(carouselContent_->bounds());
        carousel_->setContentSize(CGSizeMake(rowWidth, 44));
        // The items go in once the row has its size: the carousel centres its selection by the items' frames.
        if (!carouselFilled_ && w > 0) {
            // The flag is set before the call, and the items are handed over just once. Doing it
            // at each layout would set the carousel's contents anew.
            carouselFilled_ = true;
            carousel_->set(carouselItems_);
        }
        rateDone_->setFrame(CGRectMake(10, 82, w - 20, 36));
    }

    void openTools() {
        // A second tap while the tools are open changes nothing and does not report them as shown
        // again.
        if (!root_->view()->isHidden()) return;
        root_->view()->setAlpha(1);
        root_->view()->setHidden(false);
        // Called by hand because the root appears by being unhidden, not through another panel's
        // show().
        root_->didShow();
    }

    void touchSelectDidSelect(MQTouchSelectStackView*, long index, UIView* view) override {
        // An index outside ratioTypes_, -1 included, means no ratio, and updateCrop() then hides
        // the outline.
        ratio_ = index >= 0 && size_t(index) < ratioTypes_.size()
                     ? std::optional<MQAspectRatioType>(ratioTypes_[size_t(index)])
                     : std::nullopt;
        if (view) ratios_->highlightView->setFrame(CGRectMake(view->frame().origin.x, 0, view->frame().size.width, 40));
        if (ratio_) NSLog("Crop ratio %s", ratio_->title().c_str());
        updateCrop();
    }
    void touchSelectDidTouchAgain(MQTouchSelectStackView*, long, UIView*) override {
        ratios_->select(-1);  // a second touch clears the crop
    }

    void didSelect(MQCarouselScrollView*, UIView*, const std::string& identifier, bool done) override {
        // Selections that are still in motion are ignored, so the rate changes once the carousel
        // has settled.
        if (!done) return;
        if (auto f = MQVideoFPS::getTypeFromString(identifier)) {
            // Kept even when no movie is open; openMovie() applies it to the next one.
            rate_ = float(f->rawValue());
            if (video_) video_->frameRate = rate_;
            NSLog("Frame step rate %s", identifier.c_str());
        }
    }
    void willToggle(MQCarouselScrollView*, bool) override {}
    void willRunContentAnimation(MQCarouselScrollView*, bool, double, double, uint64_t) override {}
    void willRunToggleButtonAnimation(MQCarouselScrollView*, bool, double, double, uint64_t) override {}
    void didTapEmptyScrollArea(MQCarouselScrollView*, UIGestureRecognizer*) override {}

    /// The crop outline: the largest rectangle of the ratio inside the picture.
    void updateCrop() {
        if (!crop_) return;
        if (!ratio_ || !video_) {
            crop_->setHidden(true);
            return;
        }
        // Uses the same centred fit as storedCrop(), but in view points, so the outline shows the
        // area that the export cuts, apart from that function's rounding.
        const CGRect area = player_->frame();
        // 16:9 stands in while the movie's size is not known.
        auto size = video_->size().value_or(CGSizeMake(16, 9));
        // The smaller scale fits the whole picture. For 1920 by 1080 in a player of 355 by 220 it
        // is 355/1920, about 0.185, which gives a picture 355 by 199.7 with equal bars above and
        // below.
        const double s = std::min(area.size.width / size.width, area.size.height / size.height);
        const CGRect picture =
            CGRectMake(area.origin.x + (area.size.width - size.width * s) / 2,
                       area.origin.y + (area.size.height - size.height * s) / 2, size.width * s, size.height * s);
        const double ratio = *ratio_ == MQAspectRatioType::original ? size.width / size.height : ratio_->ratio();
        // At 1:1 in that example h would be 355, more than 199.7, so the outline becomes a square
        // of 199.7.
        double w = picture.size.width, h = w / ratio;
        if (h > picture.size.height) h = picture.size.height, w = h * ratio;
        crop_->setFrame(CGRectMake(picture.origin.x + (picture.size.width - w) / 2,
                                   picture.origin.y + (picture.size.height - h) / 2, w, h));
        crop_->setHidden(false);
    }

    void updateRange() {
        // Without a movie the scrubber's times mean nothing: the line stays empty.
        if (!video_) {
            range_->setText("");
            return;
        }
        // The start is kept from going below 0 and the end from going before the start, so the
        // length shown cannot be negative.
        const double a = std::max(0.0, CMTimeGetSeconds(trimStart_)), b = std::max(a, CMTimeGetSeconds(trimEnd_));
        range_->setText("Trim " + clock(a) + " – " + clock(b) + " · " + clock(std::max(0.0, b - a)));
    }

    void updateControls() {
        const bool have = video_ != nullptr;
        // Choose and Tools are left out on purpose of the state: they stay usable without a movie
        // and during an export.
        for (auto& b : {back_, play_, forward_, mute_, export_})
            b->setEnabled(have && !(video_ && video_->isExportInProgress));
        // The play title names what a tap will do, the mute title the present state. Testing have
        // first keeps a null video_ from being used.
        play_->setTitle(have && video_->isPlaying() ? "Pause" : "Play", UIControlStateNormal);
        mute_->setTitle(have && !video_->isMuted() ? "Sound" : "Muted", UIControlStateNormal);
    }

    void viewWillDisappear(bool animated) override {
        UIViewController::viewWillDisappear(animated);
        // Playback would otherwise go on, with its sound, behind whatever covers the screen. The
        // movie stays loaded.
        if (video_) video_->pause();
    }

private:
    // The cast is valid because the controller is created as a DemoEditVC by make_shared in
    // openEditScreen().
    std::shared_ptr<DemoEditVC> self() { return std::static_pointer_cast<DemoEditVC>(sharedController()); }

    std::shared_ptr<MQEditableAVAssetVideo> video_;
    std::shared_ptr<UIView> player_, crop_, carouselContent_;
    std::shared_ptr<UIImageView> poster_;
    std::shared_ptr<MQTrimScrubber> scrubber_;
    std::shared_ptr<UIButton> back_, play_, forward_, mute_, export_, choose_, tools_, openCrop_, openRate_,
        closeTools_, cropDone_, rateDone_;
    std::shared_ptr<UILabel> range_, status_, rootTitle_, cropTitle_, rateTitle_;
    std::shared_ptr<DemoPanel> root_, cropPanel_, ratePanel_;
    std::shared_ptr<MQRotatingView> rotating_;
    std::shared_ptr<MQTouchSelectStackView> ratios_;
    std::vector<MQAspectRatioType> ratioTypes_;
    // Empty until a ratio is chosen and again once it is cleared. That differs from "original",
    // which outlines the whole picture, though both export it uncropped.
    std::optional<MQAspectRatioType> ratio_;
    std::shared_ptr<MQCarouselScrollView> carousel_;
    std::shared_ptr<UIStackView> carouselStack_;
    std::vector<std::pair<std::shared_ptr<UIView>, std::string>> carouselItems_;
    bool carouselFilled_ = false;
    std::optional<float> rate_;
    std::shared_ptr<MQImagePicker> picker_;
    // Times of the whole movie, not of the trimmed range. The first pair follows the handles, the
    // second is what the player was last loaded with; a difference between them means a trim still
    // to be applied.
    CMTime trimStart_ = kCMTimeZero, trimEnd_ = kCMTimeZero, appliedStart_ = kCMTimeZero, appliedEnd_ = kCMTimeZero;
    std::string name_;
};

}  // namespace

void openEditScreen(const std::shared_ptr<UIViewController>& home) {
    auto nav = home->navigationController();
    auto screen = std::make_shared<DemoEditVC>();
    // With a navigation controller the screen is pushed and can be left by the back button;
    // without one it is presented over the home screen.
    if (nav)
        nav->pushViewController(screen, true);
    else
        home->presentViewController(screen, true, nullptr);
}
