/*
 * Checks three small joins between UIKit objects and the library's helpers: a fade put on an image
 * view's layer, the notch test for a view, and an event that carries another. The tests build
 * their views and events directly, without a window or a fixture. The notch test changes a device
 * profile shared by the whole process, so it has to put the old one back.
 */
#include "MQEvent.h"
#include "MarlquinDeviceAndSystem.h"
#include "MarlquinImageUtilities.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIView.h>
#include <gtest/gtest.h>

TEST(UIKitBridges, FadeTransitionIsAddedBeforeTheImageChanges) {
    auto view = std::make_shared<UIImageView>();
    UIGraphicsBeginImageContextWithOptions(CGSize{4, 4}, true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    MarlquinImageUtilities::makeFadeTransition(view, image, 0.4);
    auto animations = view->layer()->animations();
    ASSERT_EQ(animations.size(), 1u);
    // The cast gives null for another kind of animation, so the assertion below also checks the
    // type before `fade` is used.
    auto fade = std::dynamic_pointer_cast<CATransition>(animations[0]);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->type(), kCATransitionFade);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.4);
    EXPECT_EQ(view->image(), image);
    MarlquinImageUtilities::makeFadeTransition(nullptr, image, 0.4);  // no view: nothing happens
}

TEST(UIKitBridges, NotchFollowsTheViewsTopInsetExceptOnPads) {
    const MarlquinDeviceProfile saved = MarlquinDeviceProfile::current();
    UIView view;
    view.setLocalSafeAreaInsets(UIEdgeInsets{44, 0, 34, 0});
    EXPECT_TRUE(MarlquinDeviceAndSystem::viewHasNotchDisplay(view));
    // A top inset of 20 is no notch, while 44 above is one.
    view.setLocalSafeAreaInsets(UIEdgeInsets{20, 0, 0, 0});
    EXPECT_FALSE(MarlquinDeviceAndSystem::viewHasNotchDisplay(view));
    MarlquinDeviceProfile pad = saved;
    pad.padIdiom = true;
    MarlquinDeviceProfile::setCurrent(pad);
    // The inset that counted as a notch before, so the changed answer comes from the pad profile
    // alone.
    view.setLocalSafeAreaInsets(UIEdgeInsets{44, 0, 0, 0});
    EXPECT_FALSE(MarlquinDeviceAndSystem::viewHasNotchDisplay(view));
    MarlquinDeviceProfile::setCurrent(saved);
}

TEST(UIKitBridges, EventCarriesAnotherEvent) {
    MQEvent event;
    EXPECT_EQ(event.trueEvent(), nullptr);
    auto inner = std::make_shared<UIEvent>();
    inner->timestamp_ = 12.5;
    event.setTrueEvent(inner);
    EXPECT_EQ(event.trueEvent()->timestamp(), 12.5);
}
