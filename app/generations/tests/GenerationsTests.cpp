/*
 * Runs the filters 019 to 026 and checks the pixels they draw. On the full path a frame goes
 * through processCVImage, the returned buffer is wrapped as a Core Image image, processCIImage
 * turns that into a drawing, and rgba() renders it to bytes; some tests enter at the second hook
 * or call a composition method directly. Core Image evaluates lazily, so a frame has to outlive
 * the rendering of whatever was made from it. The fixture points the main bundle at the app's
 * resources and sets a manual clock before each test.
 */
#include "MQVideoLineoFilter019.h"
#include "MQVideoLineoFilter020.h"
#include "MQVideoLineoFilter021.h"
#include "MQVideoLineoFilter022.h"
#include "MQVideoLineoFilter023.h"
#include "MQVideoLineoFilter024.h"
#include "MQVideoLineoFilter025.h"
#include "MQVideoLineoFilter026.h"

#include "WembleTestPhotos.h"
#include "WembleTestScreens.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

const std::shared_ptr<CIContext>& context() {
    // Built on the first call and shared by all renderings in this file, so the tests do not set
    // up a context for each image.
    static const auto c = CIContext::contextWithOptions({});
    return c;
}

/// RGBA bytes of an image's extent (row 0 the top).
cv::Mat rgba(const CIImageRef& image) {
    // The extent has to be finite, because it sets the size of the matrix. Rendering starts at the
    // extent's origin, so a moved image gives the same bytes as one at (0, 0); tests that care
    // about position check the extent separately.
    const CGRect e = image->extent();
    cv::Mat out(int(e.size.height), int(e.size.width), CV_8UC4);
    context()->render(image, out.data, ptrdiff_t(out.step), e, kCIFormatRGBA8);
    return out;
}

cv::Mat greyOf(const cv::Mat& rgbaImage) {
    cv::Mat g;
    cv::cvtColor(rgbaImage, g, cv::COLOR_RGBA2GRAY);
    return g;
}

/// A camera frame: 8-bit BGRA bytes and the Core Image image over them, as the pipeline hands them on.
struct CameraFrame {
    // The source must be CV_8UC4: copyTo writes into the IplImage only while size and type match
    // its header, and would otherwise allocate a new matrix and leave the image unfilled.
    explicit CameraFrame(const cv::Mat& bgra) {
        image = cvCreateImage(cvSize(bgra.cols, bgra.rows), IPL_DEPTH_8U, 4);
        bgra.copyTo(cv::cvarrToMat(image));
    }
    ~CameraFrame() { cvReleaseImage(&image); }
    // Wraps the pixels without copying them. The CameraFrame must stay alive, with its pixels
    // unchanged, until the last rendering of the image or of anything derived from it.
    CIImageRef ci(IplImage* returned) const {
        return CIImage::imageWithBitmapDataNoCopy(returned->imageData, size_t(returned->widthStep),
                                                  CGSizeMake(returned->width, returned->height), kCIFormatBGRA8);
    }
    IplImage* image;
};

/// A photograph at the renderer's 1132 × 750 (scaled to 750 rows, cut to at most 1132 columns).
cv::Mat photoFrame(const std::string& name) {
    const auto ui = UIImage::imageWithContentsOfFile(wembletest::photoPath(name));
    CIImageRef in = CIImage::imageWithUIImage(ui);
    // A 3000 × 1500 photograph gets s = 0.5 and becomes 1500 × 750. Then w = 1132 and the cut
    // starts floor(368 / 2) = 184 columns in, so the middle is kept. A photograph that is narrower
    // after scaling keeps its whole width, rounded down.
    const double s = 750.0 / in->extent().size.height;
    in = in->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    const CGRect e = in->extent();
    const double w = std::floor(std::min(1132.0, e.size.width));
    in = in->imageByCroppingToRect(CGRectMake(e.origin.x + std::floor((e.size.width - w) / 2), e.origin.y, w, 750));
    cv::Mat rgbaPhoto = rgba(in), bgra;
    cv::cvtColor(rgbaPhoto, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

/// Correlation of two grey images blurred to their broad shapes (the subject's light and dark).
double subjectCorrelation(const cv::Mat& a, const cv::Mat& b) {
    // Both images are averaged down to the same 48 × 32 grid, which removes thin lines and lets
    // images of different sizes be compared. The result is the covariance divided by both standard
    // deviations: near 1 for the same light and dark, near -1 for a negative.
    cv::Mat x, y;
    cv::resize(a, x, cv::Size(48, 32), 0, 0, cv::INTER_AREA);
    cv::resize(b, y, cv::Size(48, 32), 0, 0, cv::INTER_AREA);
    x.convertTo(x, CV_64F);
    y.convertTo(y, CV_64F);
    cv::Scalar mx, sx, my, sy;
    cv::meanStdDev(x, mx, sx);
    cv::meanStdDev(y, my, sy);
    // The small addend keeps a flat image, whose deviation is 0, from dividing by zero; the result
    // is then 0 and fails a lower bound instead of becoming NaN.
    return cv::mean((x - mx[0]).mul(y - my[0]))[0] / (sx[0] * sy[0] + 1e-9);
}

// Style files and textures are looked up in the main bundle, so it has to be set before a test
// loads a style. The manual clock keeps real time out of the drawings; TearDown gives the system
// clock back to whatever runs next.
class Generations : public testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        ProcessClock::useManualClock();
    }
    void TearDown() override { ProcessClock::useSystemClock(); }
    static MQLineoSettingsV1Ref style(const std::string& name) {
        return MQLineoSettingsV1::initWithSettingsFile("Settings/Comic/Comic V1 " + name);
    }
    static MQLineoSettingsV2Ref styleV2(const std::string& name) {
        return MQLineoSettingsV2::initWithSettingsFile("Settings/Generations V2/Gen V2 " + name);
    }
};

}  // namespace

// Every generation draws a photograph through both hooks: lines and tones that keep the
// subject's light and dark, on paper, written out for a look.
TEST_F(Generations, EachDrawsARealPhotoThroughBothHooks) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    const cv::Mat photo = photoFrame("leuvenB.jpg");
    const cv::Mat photoGrey = [&] {
        cv::Mat g;
        cv::cvtColor(photo, g, cv::COLOR_BGRA2GRAY);
        return g;
    }();
    struct Case {
        std::string name;
        std::shared_ptr<MQVideoAbstractFilterWrapper> filter;
    };
    // Filters 023 to 026 take their styles from a list instead of a constructor argument. These
    // helpers fill the list and return the filter, so that both kinds fit in one table of cases.
    auto listed = [&](auto filter, const std::string& s) {
        filter->filterSettings().push_back(style(s));
        return filter;
    };
    auto listedV2 = [&](auto filter, const std::string& s) {
        filter->filterSettings().push_back(styleV2(s));
        return filter;
    };
    const std::vector<Case> cases = {
        {"019-bw", std::make_shared<MQVideoLineoFilter019>(style("BW"))},
        {"019-levels", std::make_shared<MQVideoLineoFilter019>(style("Levels"))},
        {"020-bw", std::make_shared<MQVideoLineoFilter020>(style("BW"))},
        {"021-outline", std::make_shared<MQVideoLineoFilter021>(style("Outline"))},
        {"022-bw", std::make_shared<MQVideoLineoFilter022>(style("BW"))},
        {"023-levels", listed(MQVideoLineoFilter023::make(), "Levels")},
        {"024-bw", listed(MQVideoLineoFilter024::make(), "BW")},
        {"025-levels", listedV2(MQVideoLineoFilter025::make(), "Levels")},
        {"026-bw", listedV2(MQVideoLineoFilter026::make(), "BW")},
    };
    // An unreadable or black photograph would make the later ink and paper checks fail for a
    // misleading reason, so the test stops here.
    ASSERT_GT(cv::mean(photoGrey)[0], 30) << "the photograph was read";
    for (const Case& c : cases) {
        CameraFrame frame(photo);
        // The OpenCV hook has to run first: filters with a style list choose their current style
        // there.
        IplImage* returned = c.filter->processCVImage(frame.image);
        // The hook hands back the caller's own buffer, so the frame remains its owner and releases
        // it once, at the end of the loop body.
        ASSERT_EQ(returned, frame.image) << c.name;
        const CIImageRef out = c.filter->processCIImage(frame.ci(returned));
        ASSERT_TRUE(out) << c.name;
        const cv::Mat drawn = rgba(out);
        cv::Mat bgr;
        cv::cvtColor(drawn, bgr, cv::COLOR_RGBA2BGR);
        cv::imwrite(wembletest::screenshotPath("generation-" + c.name + ".png"), bgr);
        const cv::Mat g = greyOf(drawn);
        // Ink is the share of pixels darker than 60, paper the share lighter than 200. For a
        // drawing of 1132 × 750 = 849,000 pixels, the lower ink bound of 0.02 asks for more than
        // 16,980 dark ones. The upper bound catches a drawing that is nearly all black.
        const double ink = cv::countNonZero(g < 60) / double(g.total());
        const double paper = cv::countNonZero(g > 200) / double(g.total());
        EXPECT_GT(ink, 0.02) << c.name;
        EXPECT_LT(ink, 0.7) << c.name;
        EXPECT_GT(paper, 0.1) << c.name;
        // rfind with position 0 tests for a prefix. Filters 020 and 022 are left out because they
        // place the frame on a canvas of their own, where the subject no longer covers the same
        // part of the picture as in the photograph.
        if (c.name.rfind("020", 0) != 0 && c.name.rfind("022", 0) != 0) {
            ASSERT_EQ(drawn.cols, photo.cols) << c.name;
            EXPECT_GT(subjectCorrelation(g, photoGrey), 0.5) << c.name;
        }
    }
}

TEST_F(Generations, Generation019KeepsTheOriginAndDoublesWhenEnlarging) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    auto s = style("BW");
    const CIImageRef photo =
        CIImage::imageWithUIImage(UIImage::imageWithContentsOfFile(wembletest::photoPath("orange.jpg")))
            ->imageByCroppingToRect(CGRectMake(0, 0, 400, 300));
    const CIImageRef shifted = photo->imageByApplyingTransform(CGAffineTransformMakeTranslation(10, 20));
    // Two filters with the same style, so that nothing kept from the first drawing can influence
    // the second.
    MQVideoLineoFilter019 atOrigin(s), offset(s);
    const cv::Mat a = rgba(atOrigin.processCIImage(photo));
    const CIImageRef b = offset.processCIImage(shifted);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->extent().origin.x, 10);
    EXPECT_EQ(b->extent().origin.y, 20);
    // NORM_INF is the largest difference of any byte, so 0 demands identical drawings. rgba()
    // drops the origin, which is why the two can be compared directly.
    EXPECT_EQ(cv::norm(a, rgba(b), cv::NORM_INF), 0) << "the cleaned lines sit over the frame again";
    // The paper tint stays within 0…1: green 251/255.
    EXPECT_LE(MQVideoLineoFilter019::paperTint().green(), 1.0);

    // This style enlarges: 400 × 300 comes out as 800 × 600, while the image kept for export stays
    // at the 400 columns of the input.
    auto big = MQLineoSettingsV1::initWithSettingsFile("Settings/Comic/Comic V1 Smooth");
    MQVideoLineoFilter019 enlarging(big);
    const CIImageRef doubled = enlarging.processCIImage(photo);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->extent().size.width, 800);
    EXPECT_EQ(doubled->extent().size.height, 600);
    EXPECT_EQ(enlarging.preferedImageForExport()->extent().size.width, 400);
}

TEST_F(Generations, CanvasesPlaceFramesByTheirSizeAndAspect) {
    // Each offset is wrapped in a function, so the static method of 020 and the instance methods
    // of 021 and 022 can share one table.
    struct Offset {
        std::function<CGPoint()> offset;
        CGPoint expected;
    };
    auto s = MQLineoSettingsV1::make();
    auto square22 = std::make_shared<MQVideoLineoFilter022>(s);
    square22->setAspectRatio(MQVideoLineoFilter021::kAspectRatioSquare);
    auto square21 = std::make_shared<MQVideoLineoFilter021>(s);
    square21->setAspectRatio(MQVideoLineoFilter021::kAspectRatioSquare);
    auto landscape = std::make_shared<MQVideoLineoFilter021>(s);
    landscape->setAspectRatio(MQVideoLineoFilter021::kAspectRatioLandscape4x3);
    // An offset is half of canvas minus frame. On 640 × 640, a 1280 × 720 frame gets (640 - 1280)
    // / 2 = -320 and (640 - 720) / 2 = -40. The square of 022 is 480 × 480, giving -400 and -120.
    // For 641 × 641 the half is -0.5 and the expected offset is 0, where rounding down would give
    // -1.
    const std::vector<Offset> table = {
        {[] { return MQVideoLineoFilter020::compositionOffset(CGSizeMake(480, 360)); }, CGPointMake(80, 140)},
        {[] { return MQVideoLineoFilter020::compositionOffset(CGSizeMake(1280, 720)); }, CGPointMake(-320, -40)},
        {[] { return MQVideoLineoFilter020::compositionOffset(CGSizeMake(641, 641)); }, CGPointMake(0, 0)},
        {[&] { return square21->compositionOffset(CGRectMake(0, 0, 1280, 720)); }, CGPointMake(-320, -40)},
        {[&] { return square22->compositionOffset(CGRectMake(0, 0, 1280, 720)); }, CGPointMake(-400, -120)},
        {[&] { return landscape->compositionOffset(CGRectMake(0, 0, 480, 360)); }, CGPointMake(80, 60)},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        const CGPoint p = table[i].offset();
        EXPECT_EQ(p.x, table[i].expected.x) << i;
        EXPECT_EQ(p.y, table[i].expected.y) << i;
    }
    // The composed canvas: a red 480 × 360 frame at (80, 60) on 640 × 480 grey.
    const CIImageRef red =
        CIImage::imageWithColor(CIColor(1, 0, 0, 1))->imageByCroppingToRect(CGRectMake(0, 0, 480, 360));
    const MQLineoComposition canvas = landscape->processPipelineComposition(red);
    const cv::Mat composed = rgba(canvas.picture);
    ASSERT_EQ(composed.cols, 640);
    ASSERT_EQ(composed.rows, 480);
    // Row 0 is the top (y 479): the frame spans rows 480 − 420 … 480 − 61.
    EXPECT_EQ(composed.at<cv::Vec4b>(479 - 60, 80), cv::Vec4b(255, 0, 0, 255));
    // One pixel diagonally outside the frame's lower left corner: an offset wrong by one in either
    // direction would make this check or the one before it fail.
    EXPECT_EQ(composed.at<cv::Vec4b>(479 - 59, 79), cv::Vec4b(128, 128, 128, 255));
    // The scale is 0.64; the frame's own 360 rows would have given 0.48.
    EXPECT_DOUBLE_EQ(canvas.filterScale, 480.0 / 750.0);
}

TEST_F(Generations, StyleListStepsAndAnEmptyListPassesFramesThrough) {
    auto f = MQVideoLineoFilter023::make();
    const CIImageRef frame =
        CIImage::imageWithColor(CIColor(0.3, 0.6, 0.9, 1))->imageByCroppingToRect(CGRectMake(0, 0, 64, 48));
    f->incrementFilter();  // an empty list: nothing to step to, nothing divided by zero
    f->decrementFilter();
    // Compares handles, not pixels: with no style to draw with, the very same image comes back.
    EXPECT_EQ(f->processCIImage(frame), frame);
    auto a = style("BW"), b = style("Levels"), c = style("Color");
    f->filterSettings() = {a, b, c};
    CameraFrame cam(cv::Mat(48, 64, CV_8UC4, cv::Scalar(90, 120, 200, 255)));
    // The OpenCV hook makes the entry at the counter current, here the first one.
    f->processCVImage(cam.image);
    EXPECT_EQ(f->currentLineoSettings(), a);
    // Steps wrap at both ends of the list: with three styles, one back from 0 is 2, and one
    // forward from 2 is 0.
    f->decrementFilter();
    EXPECT_EQ(f->filterCounter(), 2);
    f->incrementFilter();
    EXPECT_EQ(f->filterCounter(), 0);
    // The current style stays alive when the owner empties the list.
    f->filterSettings().clear();
    // The test gives up its own reference as well, or the style would stay alive whatever the
    // filter held.
    a.reset();
    ASSERT_TRUE(f->currentLineoSettings());
    EXPECT_TRUE(f->processCIImage(frame));
}

TEST_F(Generations, Generation024DrawsEachFrameWithItsOwnLines) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "orange.jpg");
    const cv::Mat first = photoFrame("leuvenB.jpg"), second = photoFrame("orange.jpg");
    cv::Mat secondSized;
    // Both frames get the same size, so lines paired with the wrong frame cannot be noticed by
    // their dimensions and have to show up as wrong pixels.
    cv::resize(second, secondSized, first.size());
    // Reference drawing from a fresh filter that sees one frame only. It is rendered to bytes
    // before returning, because the local frame owns the pixels and is released on leaving.
    auto alone = [&](const cv::Mat& m) {
        auto f = MQVideoLineoFilter024::make();
        f->filterSettings().push_back(style("BW"));
        CameraFrame frame(m);
        return rgba(f->processCIImage(frame.ci(f->processCVImage(frame.image))));
    };
    const cv::Mat expectA = alone(first), expectB = alone(secondSized);

    // Both frames reach the OpenCV hook before either is drawn.
    auto f = MQVideoLineoFilter024::make();
    // A filter that kept only the latest lines would draw frame a with the lines of b, and the
    // first comparison below would fail.
    f->filterSettings().push_back(style("BW"));
    CameraFrame a(first), b(secondSized);
    IplImage* ra = f->processCVImage(a.image);
    IplImage* rb = f->processCVImage(b.image);
    EXPECT_EQ(cv::norm(rgba(f->processCIImage(a.ci(ra))), expectA, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(rgba(f->processCIImage(b.ci(rb))), expectB, cv::NORM_INF), 0);
    EXPECT_EQ(f->processCIImage(nullptr), nullptr);
}

TEST_F(Generations, Generation025SquaresItsCanvasAndKeepsEarlierDrawings) {
    auto f = MQVideoLineoFilter025::make();
    // Inside this test the name hides the fixture's style() helper; styleV2() is still reachable.
    const auto style = MQLineoSettingsV2::make();  // base resolution 640
    f->filterSettings().push_back(style);
    f->setAspectRatio(MQVideoLineoFilter025::kAspectRatioSquare);
    CameraFrame cam(cv::Mat(480, 640, CV_8UC4, cv::Scalar(40, 90, 200, 255)));
    f->processCVImage(cam.image);
    ASSERT_EQ(f->opticalFlow()->smallSize().width, 96) << "the tracker sees every frame";
    const MQLineoComposition composed = f->processPipelineComposition(cam.ci(cam.image), *style);
    ASSERT_TRUE(composed.picture);
    // The 640 × 480 frame is centred on a 640 × 640 canvas, leaving (640 - 480) / 2 = 80 grey rows
    // on each side: 0 to 79 and 560 to 639. Rows 20 and 620, read below, lie inside these bands.
    EXPECT_TRUE(CGRectEqualToRect(composed.picture->extent(), CGRectMake(0, 0, 640, 640)));
    EXPECT_EQ(composed.filterScale, 1.0);
    ASSERT_TRUE(composed.fadeMask) << "the fade mask as placed over the frame";
    const cv::Mat c = rgba(composed.picture);
    EXPECT_EQ(c.at<cv::Vec4b>(20, 320), cv::Vec4b(128, 128, 128, 255)) << "grey band above the frame";
    EXPECT_EQ(c.at<cv::Vec4b>(620, 320), cv::Vec4b(128, 128, 128, 255)) << "and below";
    f->setAspectRatio(MQVideoLineoFilter025::kAspectRatioFrame);
    EXPECT_DOUBLE_EQ(f->processPipelineComposition(cam.ci(cam.image), *style).filterScale, 480.0 / 640.0);
    // A plain colour that is not cropped has an infinite extent, from which no canvas size can be
    // derived; the composition then comes back without a picture.
    EXPECT_FALSE(f->processPipelineComposition(CIImage::imageWithColor(CIColor(1, 1, 1, 1)), *style).picture)
        << "an endless frame is not composed";

    // The speck buffers are used in turn: a drawing kept from one frame stays as it was while
    // the next frames, with other lines, are drawn.
    const auto drawing = styleV2("BW");
    // With noise reduction off the speck buffers would not come into play, and the check of the
    // kept drawing would prove nothing.
    ASSERT_TRUE(drawing->noiseReductionEnabled());
    // Sets the style directly, since the drawings below go straight to processCIImage without the
    // OpenCV hook that would choose one.
    f->setCurrentLineoSettings(drawing);
    cv::Mat disc(480, 640, CV_8UC4, cv::Scalar(200, 200, 200, 255)), bars = disc.clone();
    cv::circle(disc, cv::Point(320, 240), 120, cv::Scalar(20, 20, 20, 255), -1);
    for (int x = 40; x < 640; x += 120) cv::rectangle(bars, cv::Rect(x, 0, 30, 480), cv::Scalar(0, 0, 0, 255), -1);
    CameraFrame first(disc), second(bars);
    const CIImageRef kept = f->processCIImage(first.ci(first.image));
    ASSERT_TRUE(kept);
    const cv::Mat keptBytes = rgba(kept);
    for (int i = 0; i < 2; ++i) {
        const CIImageRef next = f->processCIImage(second.ci(second.image));
        ASSERT_TRUE(next);
        // The later drawings must differ from the kept one; if they were equal, an overwritten
        // buffer would go unnoticed.
        EXPECT_GT(cv::norm(rgba(next), keptBytes, cv::NORM_INF), 0) << "another drawing";
    }
    // Renders the kept image a second time. Its pixels are fetched again at this point, so a
    // buffer reused too early would show here.
    EXPECT_EQ(cv::norm(rgba(kept), keptBytes, cv::NORM_INF), 0);
}

TEST_F(Generations, Generation026ColoursSpotAreasOnlyOnceItsOwnerHasAPalette) {
    // A strong red disc on a grey ground, with a dark ring for lines.
    cv::Mat bgra(480, 640, CV_8UC4, cv::Scalar(150, 150, 150, 255));
    // Colours are in BGR order here, so (20, 20, 220) is red. The drawing is read back as RGBA,
    // where index 0 is red.
    cv::circle(bgra, cv::Point(320, 240), 140, cv::Scalar(20, 20, 220, 255), -1);
    cv::circle(bgra, cv::Point(320, 240), 142, cv::Scalar(0, 0, 0, 255), 3);
    auto f = MQVideoLineoFilter026::make();
    f->filterSettings().push_back(styleV2("Spot1"));
    CameraFrame cam(bgra);
    auto drawnAtCentre = [&] {
        const cv::Mat out = rgba(f->processCIImage(cam.ci(f->processCVImage(cam.image))));
        return out.at<cv::Vec4b>(240, 320);
    };
    // No palette yet: the spot tones are white, only paper shows inside the disc.
    const cv::Vec4b before = drawnAtCentre();
    // Green and blue are what tell white from red; the red byte is high in both cases and would
    // decide nothing.
    EXPECT_GT(before[1], 200);
    EXPECT_GT(before[2], 200);
    // The owner computes the palette on the OpenCV hook: the disc takes the red spot colour.
    f->spotColor()->processCVImage(cam.image);
    ASSERT_EQ(f->spotColor()->spotColors().size(), 3u);
    const cv::Vec4b after = drawnAtCentre();
    EXPECT_GT(after[0], 180);
    EXPECT_LT(after[1], 120);
    EXPECT_LT(after[2], 120);
}

TEST_F(Generations, CleanedLinesLieOverTheFrameWhereverItStarts) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg");
    const CIImageRef photo =
        CIImage::imageWithUIImage(UIImage::imageWithContentsOfFile(wembletest::photoPath("orange.jpg")))
            ->imageByCroppingToRect(CGRectMake(0, 0, 300, 200));
    const CIImageRef shifted = photo->imageByApplyingTransform(CGAffineTransformMakeTranslation(10, 20));
    MQVideoLineoFilter021 a(style("BW")), b(style("BW"));
    const CIImageRef atOrigin = a.processCIImage(photo), moved = b.processCIImage(shifted);
    ASSERT_TRUE(atOrigin && moved);
    EXPECT_TRUE(CGRectEqualToRect(moved->extent(), CGRectMake(10, 20, 300, 200)));
    EXPECT_EQ(cv::norm(rgba(atOrigin), rgba(moved), cv::NORM_INF), 0);
    auto list = MQVideoLineoFilter023::make();
    list->filterSettings().push_back(style("BW"));
    // The style is set by hand because this part skips the OpenCV hook, which would otherwise take
    // it from the list.
    list->setCurrentLineoSettings(list->filterSettings()[0]);
    const CIImageRef listed = list->processCIImage(shifted);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(CGRectEqualToRect(listed->extent(), CGRectMake(10, 20, 300, 200)));
}

TEST_F(Generations, SpecksAtTheRightEdgeAreRemovedAndLevelsAtThresholdZeroStayFinite) {
    // A 50-pixel-wide line image (rows padded to 64 with zeros): a dark speck of 2 pixels at the right
    // edge, which would join the padding's dark columns if they took part.
    std::vector<uint8_t> bytes(50 * 20, 128);
    // Two pixels, one above the other, in the last column (49) of rows 5 and 6. Their area of 2 is
    // below the limit of 4, so they have to go.
    bytes[5 * 50 + 49] = bytes[6 * 50 + 49] = 0;
    const CIImageRef lines = MQVideoLineoFilter019::copyImageRtoGB(
        CIImage::imageWithBitmapData(NSData(bytes.begin(), bytes.end()), 50, CGSizeMake(50, 20), kCIFormatR8));
    MQLineoDetailReduction specks;
    const CIImageRef cleaned = lineogen::removeSpecks(specks, lines, 2, 2, 1);  // limits 4 pixels
    ASSERT_TRUE(cleaned);
    // 50 columns are padded to the next multiple of 16, which is 64. The padding must not count as
    // dark neighbours, or the speck would grow past the limit and stay.
    EXPECT_EQ(specks.bufferSize().width, 64);
    const cv::Mat r = rgba(cleaned);
    EXPECT_EQ(r.at<cv::Vec4b>(5, 49)[0], 128);
    EXPECT_EQ(r.at<cv::Vec4b>(6, 49)[0], 128);

    // Cropped because a plain colour is endless and rgba() needs a finite extent for its matrix.
    const CIImageRef ramp = CIImage::imageWithColor(CIColor(0, 0, 0, 1))->imageByCroppingToRect(CGRectMake(0, 0, 4, 4));
    const cv::Mat levels = rgba(lineogen::levelTones(ramp, 0, 4, false, 0, 1, 1));
    EXPECT_EQ(levels.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 255)) << "black stays black, no 0 / 0";
}
