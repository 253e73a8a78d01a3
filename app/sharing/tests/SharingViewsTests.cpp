// The sharing screen's views on their own and in the screen: the video
// scrubber's geometry, trimmers and playhead; the 21-step slider; the progress
// state machine and the pie; kerning by language; progress over a trimmed
// range; a clip's screen with its trim drawer, sound alignment, notification
// registration, the toggles' cache invalidation and the rating request.

#include "../../pipeline/tests/ExportTestSupport.h"
#include "SharingScreenSupport.h"

#include "EditSliderView.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQStringUtilities.h"
#include "MQVideoLineoFilter029.h"
#include "ShareProperties.h"
#include "SharingViewHandlerVideo.h"
#include "StyleManager.h"
#include "VideoExportProgressView.h"

#include <AVFoundation/AVPlayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <StoreKit/SKStoreReviewController.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISlider.h>

using namespace sharingtest;

namespace {

/// A clip of N frames at 15 a second; records what the scrubber reports.
class ClipFacts : public VideoScrubberViewDatasource, public VideoScrubberViewDelegate {
public:
    ClipFacts(uint64_t n, double d) : frames(n), seconds(d) {}
    std::shared_ptr<UIImage> thumbnailForVideoScrubberView(VideoScrubberView*, uint64_t) override { return nullptr; }
    uint64_t numberOfFramesForVideoScrubberView(VideoScrubberView*) override { return frames; }
    uint64_t frameRateForVideoScrubberView(VideoScrubberView*) override { return 15; }
    double durationOfVideoForVideoScrubberView(VideoScrubberView*) override { return seconds; }
    std::shared_ptr<UIImage> imageForVideoScrubberView(VideoScrubberView*, uint64_t) override { return nullptr; }
    void videoScrubberViewStartTrimmerChanged(VideoScrubberView*, uint64_t) override { ++trims; }
    void videoScrubberViewEndTrimmerChanged(VideoScrubberView*, uint64_t) override { ++trims; }
    void videoScrubberViewWillChangedToFrameIndex(VideoScrubberView*, uint64_t i) override {
        maxAsked = std::max(maxAsked, i);
        asked.push_back(i);
    }
    void videoScrubberViewAutoPlayStopped(VideoScrubberView*, bool s) override { stops.push_back(s); }
    void videoScrubberViewDidEndInteraction(VideoScrubberView*) override { ++ends; }
    uint64_t frames;
    double seconds;
    int trims = 0, ends = 0;
    uint64_t maxAsked = 0;
    std::vector<uint64_t> asked;
    std::vector<bool> stops;
};

class ViewsTest : public SharingScreenTest {
protected:
    std::shared_ptr<VideoScrubberView> scrubber(const std::shared_ptr<ClipFacts>& facts, CGRect frame) {
        auto s = VideoScrubberView::make(frame);
        s->setDataSource(facts);
        s->setDelegate(facts);
        window->addSubview(s);
        s->layoutIfNeeded();
        run(0.05);
        return s;
    }
    CGPoint layerCentre(const std::shared_ptr<VideoScrubberView>& s, const std::shared_ptr<CALayer>& l) {
        const CGRect f = s->transparentView()->convertRectToView(l->frame(), window.get());
        return CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
    }
};

/// A handler that counts what the screen asks of it.
class CountingHandler : public SharingViewHandler {
public:
    void useClip(const SharingViewHandlerVideoRef& clip) { adoptVideo(clip); }
    bool holdRequests = false;  // keep requests instead of exporting them
    std::vector<std::shared_ptr<ShareProperties>> requests;
    void sharingViewControllerSharePressed(SharingViewController* s,
                                           const std::shared_ptr<ShareProperties>& p) override {
        requests.push_back(p);
        if (!holdRequests) SharingViewHandler::sharingViewControllerSharePressed(s, p);
    }
    int pauses = 0, urlInvalidations = 0, imageInvalidations = 0;
    void pauseExportForBackground(SharingViewController* s) override {
        ++pauses;
        SharingViewHandler::pauseExportForBackground(s);
    }
    void invalidateURLCacheForShareViewController(SharingViewController* s) override {
        ++urlInvalidations;
        SharingViewHandler::invalidateURLCacheForShareViewController(s);
    }
    void invalidateImageCacheForShareViewController(SharingViewController* s) override {
        ++imageInvalidations;
        SharingViewHandler::invalidateImageCacheForShareViewController(s);
    }
};

}  // namespace

// A 3 s clip (45 frames) keeps n thumbnails filling the width with padding 25;
// a clip longer than the import limit gets padding 50, 60-point thumbnails and
// a scrolling strip. A scrubber without size answers 0 … N - 1.
TEST_F(ViewsTest, ScrubberGeometry) {
    const uint64_t n = MQLineoGlobals::MinNumberOfThumbnails();
    auto facts = std::make_shared<ClipFacts>(45, 3.0);
    auto s = scrubber(facts, CGRectMake(0, 100, 375, 60));
    EXPECT_EQ(s->scrubberHorizontalPadding(), 25);
    EXPECT_DOUBLE_EQ(s->pointsPerIndex(), (375.0 - 96) / 45);
    EXPECT_EQ(s->numberOfThumbnails(), n);
    EXPECT_FALSE(s->stripScrolls());
    EXPECT_EQ(s->startFrameIndex(), 0u);
    EXPECT_EQ(s->endFrameIndex(), 44u);
    EXPECT_EQ(s->frameIndexForPosition(s->positionForFrameIndex(17)), 17u);
    EXPECT_EQ(s->frameIndexForPosition(-50), 0u);
    EXPECT_EQ(s->frameIndexForPosition(5000), 44u) << "a place past the last frame is the last frame, never N";

    const double longD = MQLineoGlobals::MaxVideoImportDuration() + 10;
    auto longFacts = std::make_shared<ClipFacts>(uint64_t(longD * 15), longD);
    auto l = scrubber(longFacts, CGRectMake(0, 200, 375, 60));
    EXPECT_EQ(l->scrubberHorizontalPadding(), 50);
    EXPECT_GT(l->numberOfThumbnails(), n);
    EXPECT_TRUE(l->stripScrolls());
    EXPECT_DOUBLE_EQ(l->pointsPerIndex(), (375.0 - 46 - 100) / (MQLineoGlobals::MaxVideoImportDuration() * 15));

    auto unsized = VideoScrubberView::make(CGRectZero);
    unsized->setDataSource(facts);
    EXPECT_EQ(unsized->startFrameIndex(), 0u);
    EXPECT_EQ(unsized->endFrameIndex(), 44u);
}

// Dragging the end trimmer far left keeps 0.2 s (3 frames) in the range;
// the start trimmer dragged far right stops likewise before the end. The
// playhead dragged past the end never asks for frame N. Autoplay at the end of
// the range jumps back to its first frame; a touch stops autoplay.
TEST_F(ViewsTest, ScrubberTrimmersPlayheadAndAutoplay) {
    auto facts = std::make_shared<ClipFacts>(45, 3.0);
    auto s = scrubber(facts, CGRectMake(0, 100, 375, 60));
    drag(layerCentre(s, s->transparentView()->endScrubLayer()), CGPointMake(0, 130));
    EXPECT_GT(facts->trims, 0);
    const auto framesInRange = [&] { return s->endFrameIndex() + 1 - s->startFrameIndex(); };
    EXPECT_GE(framesInRange(), 3u) << "0.2 s of frames at least";
    EXPECT_LE(framesInRange(), 4u);
    drag(layerCentre(s, s->transparentView()->endScrubLayer()), CGPointMake(370, 130));
    EXPECT_EQ(s->endFrameIndex(), 44u);
    drag(layerCentre(s, s->transparentView()->startScrubLayer()), CGPointMake(370, 130));
    EXPECT_GE(framesInRange(), 3u);
    EXPECT_LE(framesInRange(), 4u);
    drag(layerCentre(s, s->transparentView()->startScrubLayer()), CGPointMake(0, 130));
    EXPECT_EQ(s->startFrameIndex(), 0u);
    run(0.2);
    EXPECT_GT(facts->ends, 0);

    facts->maxAsked = 0;
    drag(layerCentre(s, s->transparentView()->scrubberView()), CGPointMake(374, 130));
    drag(CGPointMake(200, 130), CGPointMake(374, 130));
    EXPECT_LT(facts->maxAsked, 45u) << "the playhead never asks past the last frame";
    EXPECT_LE(s->frameIndex(), 44u);

    s->setFrameIndex(44);
    facts->asked.clear();
    s->setAutoPlay(true);
    EXPECT_EQ(facts->stops.back(), false);
    run(1.0 / 15 + 0.01);
    ASSERT_FALSE(facts->asked.empty());
    EXPECT_EQ(facts->asked.back(), s->startFrameIndex()) << "past the range's end: its first frame";
    window->sendTouch(UITouchPhaseBegan, layerCentre(s, s->transparentView()->scrubberView()));
    window->sendTouch(UITouchPhaseEnded, layerCentre(s, s->transparentView()->scrubberView()));
    EXPECT_FALSE(s->autoPlay());
    EXPECT_EQ(facts->stops.back(), true);

    // One frame: every drag gives position 0 and index 0.
    auto single = std::make_shared<ClipFacts>(1, 1.0 / 15);
    auto one = scrubber(single, CGRectMake(0, 300, 375, 60));
    drag(CGPointMake(180, 330), CGPointMake(300, 330));
    EXPECT_EQ(one->frameIndex(), 0u);
    EXPECT_EQ(one->startFrameIndex(), 0u);
    EXPECT_EQ(one->endFrameIndex(), 0u);
}

// The 21-step slider: steps of values, one report per new step, the settled
// thumb, a drag that keeps the finger's hold on the thumb, the value label.
TEST_F(ViewsTest, EditSliderSteps) {
    EditSliderView::registerNib();
    auto objects = UINib::loadNibNamed("EditSliderView", nullptr);
    auto slider = std::dynamic_pointer_cast<EditSliderView>(objects.at(0));
    ASSERT_TRUE(slider && slider->slider && slider->label && slider->labelZero && slider->tickMarkView);
    slider->setFrame(CGRectMake(0, 200, 375, 80));
    window->addSubview(slider);
    slider->layoutIfNeeded();
    slider->reset();
    slider->setRangeCount(21);
    EXPECT_EQ(slider->lastValue(), 10u);
    struct Case {
        float v;
        uint64_t step;
    };
    for (const Case c : {Case{0, 0}, Case{1.0f, 21}, Case{0.5f, 10}, Case{1 / 21.0f - 0.001f, 0},
                         Case{1 / 21.0f + 0.001f, 1}, Case{20 / 21.0f + 0.01f, 20}}) {
        slider->slider->setValue(c.v);
        EXPECT_EQ(slider->valueAsInteger(), c.step) << c.v;
    }
    slider->reset();  // the last step unset again
    std::vector<uint64_t> reports;
    slider->setValueChangedBlock([&](EditSliderView*, uint64_t step) { reports.push_back(step); });
    slider->slider->setValue(0.5f);
    slider->valueChanged();
    slider->slider->setValue(0.51f);
    slider->valueChanged();
    slider->slider->setValue(0.53f);
    slider->valueChanged();
    EXPECT_EQ(reports, (std::vector<uint64_t>{10, 11})) << "once per step";
    slider->editingDidEnd();
    run(0.2);
    EXPECT_NEAR(slider->slider->value(), 11.5 / 21, 1e-4) << "settled in the middle of the last step";
    slider->slider->setValue(0.02f);
    slider->editingDidEnd();
    run(0.2);
    EXPECT_EQ(slider->slider->value(), 0) << "below half a step: 0";

    // Grab the thumb off its centre and drag: it moves with the finger, it does not jump to it.
    slider->slider->setValue(0.5f);
    slider->layoutIfNeeded();
    const CGRect b = slider->slider->bounds();
    const CGRect thumb = slider->slider->thumbRectForBounds(b, slider->slider->trackRectForBounds(b), 0.5f);
    const CGRect t = slider->slider->convertRectToView(thumb, window.get());
    const CGPoint grab = CGPointMake(t.origin.x + t.size.width / 2 + 6, t.origin.y + t.size.height / 2);
    drag(grab, CGPointMake(grab.x + 40, grab.y));
    const double moved = (slider->slider->value() - 0.5) * (b.size.width - thumb.size.width);
    EXPECT_NEAR(moved, 40, 12) << "the thumb moves by the drag, keeping the hold";
}

// The export progress view's states: progress, stripes, the check and the cross
// at the end of a finish that ignores changes meanwhile, reset, and the pie.
TEST_F(ViewsTest, ProgressViewStateMachineAndPie) {
    auto view = VideoExportProgressView::initWithFrame(CGRectZero, 187.5);
    auto host = UIView::make(CGRectMake(0, 200, 375, 87));
    host->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(host);
    host->addSubview(view);
    NSLayoutConstraint::activateConstraints({view->leadingAnchor()->constraintEqualToAnchor(host->leadingAnchor()),
                                             view->trailingAnchor()->constraintEqualToAnchor(host->trailingAnchor()),
                                             view->topAnchor()->constraintEqualToAnchor(host->topAnchor()),
                                             view->bottomAnchor()->constraintEqualToAnchor(host->bottomAnchor())});
    auto bar = view->progressBar();
    view->changeState(VideoExportProgressView::StateReset, std::nullopt, 0);
    EXPECT_TRUE(view->isHidden());
    view->changeState(VideoExportProgressView::StateProgress, std::string("Making the gif"), 0.4);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->title()->text(), "MAKING THE GIF");
    EXPECT_FLOAT_EQ(bar->progress(), 0.4f);
    host->layoutIfNeeded();
    EXPECT_NEAR(bar->frame().size.width, 187.5, 0.5);
    screenshot("progress-1-filling");

    view->changeState(VideoExportProgressView::StateIndeterminate, std::nullopt, 1.0);
    run(0.3);
    EXPECT_EQ(bar->indeterminateIndicationView()->superview(), bar.get());
    EXPECT_TRUE(bar->indeterminateIndicationView()->layer()->animationForKey("indeterminateStateAnimation"));
    screenshot("progress-2-stripes");

    view->changeState(VideoExportProgressView::StateComplete, std::nullopt, 0);
    EXPECT_EQ(view->title()->text(), "COMPLETE");
    EXPECT_TRUE(bar->checkmarkAnimationInProgress());
    view->changeState(VideoExportProgressView::StateReset, std::nullopt, 0);  // dropped while the mark is on its way
    EXPECT_EQ(view->state(), VideoExportProgressView::StateComplete);
    EXPECT_FALSE(view->isHidden());
    run(1.5);
    EXPECT_FALSE(bar->checkmarkAnimationInProgress());
    EXPECT_FALSE(bar->checkMarkLayer()->isHidden());
    EXPECT_EQ(view->barWidthConstraint()->constant(), 20);
    screenshot("progress-3-check");
    view->changeState(VideoExportProgressView::StateComplete, std::nullopt,
                      0);  // same state again: shown, bar at 0, no second finish
    EXPECT_FALSE(bar->checkmarkAnimationInProgress());
    EXPECT_FLOAT_EQ(bar->progress(), 0);

    view->changeState(VideoExportProgressView::StateReset, std::nullopt, 0);
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(bar->checkMarkLayer()->isHidden());
    EXPECT_EQ(view->barWidthConstraint()->constant(), 187.5);
    view->changeState(VideoExportProgressView::StateProgress, std::nullopt, 0.7);
    view->changeState(VideoExportProgressView::StateCancelled, std::nullopt, 0.7);
    EXPECT_EQ(view->title()->text(), "CANCELLED");
    run(1.5);
    EXPECT_FALSE(bar->checkMarkLayer()->isHidden());
    screenshot("progress-4-cross");

    // A bar width of 0 spans the view's margins.
    auto wide = VideoExportProgressView::initWithFrame(CGRectMake(0, 400, 375, 87), 0);
    window->addSubview(wide);
    wide->layoutIfNeeded();
    EXPECT_GT(wide->progressBar()->frame().size.width, 330);

    auto pie = RoundProgressIndicator::fromStoryboard(CGRectMake(20, 520, 30, 30));
    window->addSubview(pie);
    pie->show(true);
    run(0.3);
    EXPECT_FALSE(pie->isHidden());
    pie->changeProgress(0.96);
    pie->hide(false);
    run(0.3);
    EXPECT_TRUE(pie->isHidden());
    pie->show(false);
    EXPECT_TRUE(pie->isHidden()) << "past 0.95 a show without reset does nothing";
    pie->show(true);
    run(0.3);
    EXPECT_FALSE(pie->isHidden());
    EXPECT_EQ(pie->lastProgress(), 0);
    pie->changeProgress(0.6);
    run(0.1);
    screenshot("progress-5-pie");
    EXPECT_DOUBLE_EQ(pie->circleLayer()->strokeEnd(), 0.6);

    // A show while a hide still fades keeps the indicator shown.
    pie->hide(false);
    run(0.1);
    pie->show(true);
    run(0.5);
    EXPECT_FALSE(pie->isHidden());
    EXPECT_EQ(pie->alpha(), 1);
}

// Kerning by language (Korean is "ko"), and the share of the trimmed range a frame has reached.
TEST_F(ViewsTest, KerningByLanguageAndRangeProgress) {
    struct Lang {
        const char* code;
        bool kerned;
    };
    for (const Lang l : {Lang{"en", true}, Lang{"ja", false}, Lang{"ko", false}, Lang{"ko-KR", false},
                         Lang{"zh-Hans", false}, Lang{"de", true}}) {
        NSBundle::setPreferredLocalizations({l.code, "en"});
        NSMutableAttributedString text(NSAttributedString("Capture"));
        MQStringUtilities::applyAppropriateKerningToString(text);
        EXPECT_EQ(text.attributesAtIndex(0).kern.has_value(), l.kerned) << l.code;
        if (l.kerned) {
            EXPECT_DOUBLE_EQ(*text.attributesAtIndex(0).kern, 1.4);
        }
        MQStringUtilities::uppercaseAttributedText(text);
        EXPECT_EQ(text.string(), "CAPTURE");
        EXPECT_EQ(text.attributesAtIndex(3).kern.has_value(), l.kerned) << "attributes stay in place";
    }
    NSBundle::setPreferredLocalizations({});
    EXPECT_EQ(MQLocalizedCommonString("no such key"), "no such key");
    EXPECT_EQ(MQLocalizedCommonString("Cancel"), "Cancel");

    struct Range {
        uint64_t i, s, e;
        double p;
    };
    for (const Range r : {Range{6, 2, 10, 0.5}, Range{1, 2, 10, 0}, Range{10, 2, 10, 1}, Range{3, 3, 3, 1},
                          Range{2, 3, 3, 0}, Range{5, 9, 4, 0}})
        EXPECT_DOUBLE_EQ(SharingViewController::progressOfIndex(r.i, r.s, r.e), r.p) << r.i << " " << r.s << " " << r.e;
}

// A recorded clip's screen: autoplay with the trim drawer (an import opens it
// and silences the sound), the notifications registered once however often
// the screen appears, the toggles dropping the exported files, the sound
// started so that it ends with the range, and the rating at the fifth success.
TEST_F(ViewsTest, ClipScreenDrawerSoundNotificationsAndToggles) {
    auto manager = styledManager();
    IplImage* header = cvCreateImageHeader(cvSize(300, 200), 8, 4);
    auto ring = MQDoubleVideoBuffer::initWithImageHeader(header, 15, 10);
    cvReleaseImageHeader(&header);
    auto picture = UIImage::imageWithContentsOfFile(photoPath("aloeL.jpg"));
    for (int k = 0; k < 45; ++k) {
        auto f = ring->preProcessedVideoBuffer()->retrieveNextFrame();
        f->frameAsImageCV();
        f->setFrame(CIImage::imageWithUIImage(picture));
        f->setOrientation(3);
    }
    const std::string soundPath = (data.root / "rec.m4a").string();
    ASSERT_TRUE(exporttest::writeSound(soundPath, 2.0, exporttest::tone));
    auto clip = SharingViewHandlerVideo::initWithFilterBuffer(ring, NSURL::fileURLWithPath(soundPath), 3.0);
    auto handler = std::make_shared<CountingHandler>();
    handler->useClip(clip);

    screen = SharingViewController::make();
    ASSERT_TRUE(screen->configureForSegue("ImportVideo"));
    screen->setDelegate(handler);
    screen->setDataSource(handler);
    window->setRootViewController(screen);
    run(1.0);
    EXPECT_FALSE(screen->soundOn()) << "an import opens silent";
    auto scrubber = screen->videoScrubberView();
    EXPECT_EQ(screen->drawerChild(), std::static_pointer_cast<UIView>(scrubber)) << "and with the trim drawer";
    EXPECT_TRUE(scrubber->autoPlay());
    EXPECT_EQ(screen->shareMethods(), (std::vector<int64_t>{7, 1, 3, 4, 8}));
    run(3.2);  // one pass over the clip fills the preview cache
    EXPECT_EQ(handler->countOfFramesInRangeInclusive(0, 44), 45u);
    ASSERT_TRUE(screen->previewView->image());
    screenshot("clip-1-trim-drawer");

    // A swipe to the left on the preview steps to the next style and names it in the bubble.
    const auto styles = StyleManager::sharedManager()->stylesForSelection();
    const std::string before = handler->currentFilterName();
    const CGPoint mid = centreOf(screen->previewView);
    drag(CGPointMake(mid.x + 120, mid.y), CGPointMake(mid.x - 120, mid.y), 4);
    run(0.3);
    const std::string after = handler->currentFilterName();
    EXPECT_NE(after, before);
    const uint64_t at = StyleManager::sharedManager()->selectionIndexOfStyle(before);
    if (at != StyleManager::NSNotFound) {
        EXPECT_EQ(after, styles[(at + 1) % styles.size()]->styleName());
    }
    ASSERT_TRUE(screen->bubbleMessageForStyles());
    EXPECT_EQ(screen->bubbleMessageForStyles()->hideAfterDelay(), 1.75);
    screenshot("clip-1b-swiped");

    // Appearing again registers nothing more: one pause per resignation.
    screen->viewDidAppear(false);
    screen->viewDidAppear(false);
    UIApplication::sharedApplication()->becomeActive();
    handler->pauses = 0;
    UIApplication::sharedApplication()->resignActive();
    UIApplication::sharedApplication()->becomeActive();
    EXPECT_EQ(handler->pauses, 1);

    // The toggles make the exported files and the previews stale.
    const int urls = handler->urlInvalidations, images = handler->imageInvalidations;
    tapView(screen->enhanceIndicator);
    EXPECT_EQ(handler->urlInvalidations, urls + 1);
    EXPECT_EQ(handler->imageInvalidations, images + 1);
    tapView(screen->aspectRatioIndicator);
    EXPECT_EQ(handler->urlInvalidations, urls + 2);
    run(0.2);
    ASSERT_TRUE(screen->previewView->image());

    // Sound: 2 s of it under a 3 s range, playhead at the first frame: it starts 1 s later.
    scrubber->setAutoPlay(false);
    screen->setSoundOn(true);
    scrubber->setFrameIndex(0);
    auto player = screen->player();
    ASSERT_TRUE(player && player->currentItem());
    player->pause();
    screen->playAudioNow();
    run(0.9);
    EXPECT_EQ(player->rate(), 0) << "not yet";
    run(0.2);
    EXPECT_GT(player->rate(), 0) << "the sound ends with the range";
    player->pause();
    // From frame 15 (1 s in) the sound is long enough: it starts at once, 1 s before its own end.
    scrubber->setFrameIndex(15);
    screen->playAudioNow();
    EXPECT_GT(player->rate(), 0);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.0, 0.05);
    player->pause();

    // The fifth successful export of the process asks for a rating, 3 s later; the sixth does not.
    const int asked = SKStoreReviewController::requestCount();
    for (int i = 0; i < 6; ++i) {
        screen->enableUIAfterExportIsSuccessful(true, false);
        run(i == 4 ? 3.1 : 0.5);
        if (i == 4) {
            EXPECT_EQ(SKStoreReviewController::requestCount(), asked + 1);
        }
    }
    EXPECT_EQ(SharingViewController::successfulExportCount(), 6);
    EXPECT_EQ(SKStoreReviewController::requestCount(), asked + 1);
    scrubber->setAutoPlay(true);
    run(0.5);
    screenshot("clip-2-playing");
}

// The speaker shows what the preview plays: a clip's sound unless the person turned it off, silence
// for a clip without sound or a still. The top-left button cancels only the autosave that runs as
// the screen appears; a screen opened to share what is already saved leaves with BACK.
TEST_F(ViewsTest, TheSpeakerAndTheLeavingButtonSayWhatTheScreenDoes) {
    styledManager();
    const std::string soundPath = (data.root / "rec.m4a").string();
    ASSERT_TRUE(exporttest::writeSound(soundPath, 1.0, exporttest::tone));
    struct Case {
        const char* segue;
        bool sound;
        std::optional<bool> stored;  // "SoundTogglKey"
        bool soundOn;
        const char* button;
    };
    const Case cases[] = {
        {"ShareVideo", true, std::nullopt, true, "BACK"},
        {"ShareVideo", true, true, true, "BACK"},
        {"ShareVideo", true, false, false, "BACK"},
        {"ShareVideo", false, std::nullopt, false, "BACK"},
        {"ShareVideo", false, true, false, "BACK"},
        {"ImportVideo", true, true, false, "BACK"},  // an import opens silent, with its trim drawer
        {"SharePhoto", false, std::nullopt, false, "BACK"},
        {"ShareVideoAutoSave", true, std::nullopt, true, "CANCEL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.segue) + (c.sound ? " with sound" : " silent") +
                     (c.stored ? (*c.stored ? ", on stored" : ", off stored") : ""));
        auto& defaults = NSUserDefaults::standardUserDefaults();
        if (c.stored)
            defaults.setBool(*c.stored, "SoundTogglKey");
        else
            defaults.removeObjectForKey("SoundTogglKey");
        auto handler = std::make_shared<CountingHandler>();
        handler->holdRequests = true;
        if (std::string(c.segue) == "SharePhoto")
            handler->setStillFrameForProcessing(photoFrame(CGSizeMake(120, 80)), true);
        else
            handler->useClip(SharingViewHandlerVideo::initWithFilterBuffer(
                recordedRing(15), c.sound ? NSURL::fileURLWithPath(soundPath) : NSURL(), 1.0));
        if (screen && screen->isViewLoaded()) screen->viewWillDisappear(false);
        show(c.segue, handler);
        run(0.5);
        EXPECT_EQ(screen->soundOn(), c.soundOn);
        ASSERT_TRUE(screen->player() || !c.soundOn);
        if (screen->player() && screen->player()->currentItem()) {
            EXPECT_EQ(screen->player()->isMuted(), !c.soundOn) << "the icon and the player agree";
        }
        EXPECT_EQ(screen->cancelButton->titleLabel()->text(), c.button);
        if (c.stored) {
            EXPECT_EQ(defaults.objectForKey("SoundTogglKey").boolValue(), *c.stored) << "opening stores nothing";
        } else {
            EXPECT_TRUE(defaults.objectForKey("SoundTogglKey").isNull()) << "opening stores nothing";
        }
    }
}

// Each swipe names its style for the bubble's whole time: a second swipe a second after the first
// keeps its name up after the first name's time has passed.
TEST_F(ViewsTest, EachSwipeNamesItsStyleForItsOwnTime) {
    styledManager();
    auto handler = std::make_shared<CountingHandler>();
    handler->holdRequests = true;
    handler->useClip(SharingViewHandlerVideo::initWithFilterBuffer(recordedRing(15), NSURL(), 1.0));
    show("ShareVideo", handler);
    run(0.5);
    const CGPoint mid = centreOf(screen->previewView);
    auto swipeLeft = [&] { drag(CGPointMake(mid.x + 120, mid.y), CGPointMake(mid.x - 120, mid.y), 4); };
    swipeLeft();
    run(1.0);
    swipeLeft();
    const std::string second = handler->currentFilterName();
    auto bubble = screen->bubbleMessageForStyles();
    ASSERT_TRUE(bubble);
    run(1.2);  // past the first name's 1.75 s
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->message().value_or(""), second);
    run(1.0);  // past the second name's own time
    EXPECT_FALSE(bubble->isVisible());
}

// A tap on the share-sheet method of a clip asks for the movie's size first
// (two sizes on this device): cancelling ends the export interface as failed
// without an outcome; choosing 720p sends the request 0.25 s later with it,
// the trimmed range and the playhead's frame.
TEST_F(ViewsTest, ResolutionIsAskedForTheShareSheetMovie) {
    ASSERT_GE(MQLineoGlobals::VideoExportPixelSizeOptions().count(), 2u);
    IplImage* header = cvCreateImageHeader(cvSize(120, 80), 8, 4);
    auto ring = MQDoubleVideoBuffer::initWithImageHeader(header, 15, 10);
    cvReleaseImageHeader(&header);
    for (int k = 0; k < 30; ++k) fillFrame(ring->preProcessedVideoBuffer()->retrieveNextFrame(), uint8_t(40 + k));
    auto handler = std::make_shared<CountingHandler>();
    handler->useClip(SharingViewHandlerVideo::initWithFilterBuffer(ring, NSURL(), 2.0));
    handler->holdRequests = true;
    show("ShareVideo", handler);
    run(0.5);
    const auto& methods = screen->shareMethods();
    const auto it = std::find(methods.begin(), methods.end(), int64_t(8));
    ASSERT_NE(it, methods.end());
    const long item = long(it - methods.begin());
    auto cellOf = [&] {
        return screen->shareMethodCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0));
    };
    ASSERT_TRUE(cellOf());
    tapView(cellOf());
    auto sheet = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actions().size(), 3u);
    run(0.5);
    screenshot("clip-3-resolution");
    ASSERT_TRUE(sheet->triggerActionWithTitle("Cancel"));
    run(0.6);
    EXPECT_TRUE(handler->requests.empty());
    EXPECT_TRUE(screen->shareMethodCollectionView->isUserInteractionEnabled()) << "unlocked again";

    run(1.0);
    tapView(cellOf());
    sheet = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->triggerActionWithTitle("720p"));
    run(0.1);
    EXPECT_TRUE(handler->requests.empty()) << "sent 0.25 s later";
    run(0.3);
    ASSERT_EQ(handler->requests.size(), 1u);
    const auto& p = *handler->requests[0];
    EXPECT_EQ(p.sharingMethod, 8);
    EXPECT_EQ(p.videoExportResolution, 720);
    EXPECT_FALSE(p.isPhoto);
    EXPECT_EQ(p.sharingMode, 1u);
    EXPECT_EQ(p.maxEndIndex, 29u);
    EXPECT_EQ(p.startIndex, 0u);
    EXPECT_EQ(p.endIndex, 29u);
    EXPECT_TRUE(p.audioON);
    EXPECT_FALSE(p.exportTitle.empty());
    EXPECT_FALSE(screen->shareMethodCollectionView->isUserInteractionEnabled()) << "locked while exporting";
}
