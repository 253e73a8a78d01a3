// Squircle, circle-free small views, bar buttons and the orientation helper.

#include "CommonUITestSupport.h"
#include "MQAutoLayoutHelper.h"
#include "MQOrientationHelper.h"
#include "MQSquircleViews.h"
#include "MQViewHelper.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/UIImage.h>

namespace {

class SmallViewsTest : public CommonUITest {};

TEST_F(SmallViewsTest, SquircleShapesFollowLayout) {
    // The shorter side is 30, so the circular radius checked below is 30 / 2 = 15. The plain
    // squircle radius is 10 whatever the size, as the 60 by 60 symbol button further down also
    // shows.
    auto button = std::make_shared<MQSquircleButton>(CGRectMake(0, 0, 44, 30));
    button->circular = true;
    button->layoutIfNeeded();
    button->layoutSubviews();
    EXPECT_EQ(button->layer()->cornerRadius(), 15);
    EXPECT_EQ(button->layer()->cornerCurve(), kCACornerCurveCircular);
    button->circular = false;
    // Setting the flag leaves the layer alone. Radius and curve are both applied in
    // layoutSubviews, so code that flips the flag needs a layout pass before the new shape shows.
    EXPECT_EQ(button->layer()->cornerRadius(), 15) << "takes effect at the next layout";
    button->layoutSubviews();
    EXPECT_EQ(button->layer()->cornerRadius(), 10);
    EXPECT_EQ(button->layer()->cornerCurve(), kCACornerCurveContinuous);

    auto image = std::make_shared<MQSquircleImageView>(UIImage::systemImageNamed("photo"));
    image->layoutSubviews();
    EXPECT_EQ(image->layer()->cornerRadius(), 10);
    EXPECT_EQ(image->layer()->cornerCurve(), kCACornerCurveContinuous);

    auto symbol = std::make_shared<SquircleSymbolButton>(CGRectMake(0, 0, 60, 60));
    symbol->layoutSubviews();
    EXPECT_EQ(symbol->layer()->cornerRadius(), 10);

    auto spacer = std::make_shared<MQSpacerView>();
    EXPECT_TRUE(spacer->backgroundColor()->isEqual(UIColor::clearColor()));
    EXPECT_TRUE(MQFirstResponderView().canBecomeFirstResponder());
}

TEST_F(SmallViewsTest, BarButtonsUseTheirSymbols) {
    auto paste = MQBarButtonHelper::clipboardPaste(nullptr);
    ASSERT_TRUE(paste->image());
    auto config = UIImageSymbolConfiguration::configurationWithPointSize(20);
    auto pasteWith = MQBarButtonHelper::clipboardPaste(nullptr, config);
    ASSERT_TRUE(pasteWith->image());
    // The first operand keeps the comparison from running on an image that carries no symbol
    // configuration.
    EXPECT_TRUE(pasteWith->image()->symbolConfiguration() &&
                pasteWith->image()->symbolConfiguration()->isEqualToConfiguration(config));
    EXPECT_EQ(MQBarButtonHelper::close(nullptr)->systemItem(), UIBarButtonSystemItemClose);
    EXPECT_EQ(MQBarButtonHelper::add(nullptr)->systemItem(), UIBarButtonSystemItemAdd);
    EXPECT_EQ(MQUIImage::cgImageOrientation(*UIImage::systemImageNamed("photo")), kCGImagePropertyOrientationUp);
}

class OrientationRecorder : public MQOrientationHelperDelegate {
public:
    // Readings are kept in arrival order, so one vector comparison checks the values, their order
    // and that none was dropped or repeated.
    void didUpdateOrientation(UIDeviceOrientation o) override { seen.push_back(o); }
    std::vector<UIDeviceOrientation> seen;
};

TEST_F(SmallViewsTest, OrientationChangesReachTheDelegateUnfiltered) {
    auto helper = std::make_unique<MQOrientationHelper>();
    auto recorder = std::make_shared<OrientationRecorder>();
    helper->setDelegate(recorder);
    // No explicit begin call is made in this test: building the helper and giving it a delegate
    // has to be enough to switch generation on.
    EXPECT_TRUE(UIDevice::currentDevice()->isGeneratingDeviceOrientationNotifications());
    // Face up is neither portrait nor landscape. It is included to show that the helper passes
    // such readings on instead of keeping them back.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationFaceUp);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(recorder->seen,
              (std::vector<UIDeviceOrientation>{UIDeviceOrientationFaceUp, UIDeviceOrientationLandscapeLeft}));
    // The test gives up its own reference while the helper is still alive, so the next change
    // arrives at a helper whose delegate has expired.
    recorder.reset();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);  // the delegate is gone: nothing happens
    helper.reset();
    // The current device is a shared object that outlives the helper, so the test ends
    // notification generation itself once the helper is gone.
    UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
}

}  // namespace
