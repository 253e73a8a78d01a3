// Keyboard notifications when text input starts and ends, which responders
// can perform an action, and the camera picker's flash.

#include "KitTestSupport.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UITextField.h>

#include <vector>

namespace {

// Records the keyboard notifications that text fields cause, then checks action lookup through
// superviews and the flash mode a camera picker reports. In the keyboard test four observers
// append to one vector, so its size and order show what has been posted at each step. The
// will-show notification arrives during the responder call, while its did-show partner needs the
// manual clock to pass the animation's end.
struct Posted {
    std::string name;
    CGRect begin, end;
    double duration;
    int64_t curve;
};

}  // namespace

TEST_F(KitTest, TextInputShowsAndHidesTheKeyboardWithFramesDurationAndCurve) {
    UIDeviceProfile p = UIDevice::profile();
    // On the 300-point-high screen a 100-point keyboard rests at y = 300 − 100 = 200 and starts
    // from y = 300.
    p.keyboardHeight = 100;
    UIDevice::setProfile(p);
    std::vector<Posted> posted;
    std::vector<NSNotificationToken> tokens;
    for (const auto& name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                             UIKeyboardWillHideNotification, UIKeyboardDidHideNotification})
        tokens.push_back(
            NSNotificationCenter::defaultCenter().addObserverForName(name, nullptr, [&](const NSNotification& n) {
                posted.push_back({n.name, CGRectFromString(n.userInfo[UIKeyboardFrameBeginUserInfoKey].stringValue()),
                                  CGRectFromString(n.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue()),
                                  n.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue(),
                                  n.userInfo[UIKeyboardAnimationCurveUserInfoKey].integerValue()});
            }));
    auto first = std::make_shared<UITextField>(CGRectMake(10, 10, 100, 30));
    auto second = std::make_shared<UITextField>(CGRectMake(10, 50, 100, 30));
    window->addSubview(first);
    window->addSubview(second);

    ASSERT_TRUE(first->becomeFirstResponder());
    // Stops the test if nothing was posted, so posted[0] is not read from an empty vector.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, UIKeyboardWillShowNotification);
    EXPECT_EQ(posted[0].begin, CGRectMake(0, 300, 200, 100));  // from below the screen
    EXPECT_EQ(posted[0].end, CGRectMake(0, 200, 200, 100));
    EXPECT_EQ(posted[0].duration, 0.25);
    EXPECT_EQ(posted[0].curve, 7);
    // 0.3 seconds outlasts the 0.25-second animation, so the did-show notification is due.
    advance(0.3);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, UIKeyboardDidShowNotification);

    // Moving between fields keeps the keyboard up.
    ASSERT_TRUE(second->becomeFirstResponder());
    advance(0.3);
    EXPECT_EQ(posted.size(), 2u);

    // With no other field taking over, the keyboard leaves: will-hide and did-hide bring the count
    // from 2 to 4.
    ASSERT_TRUE(second->resignFirstResponder());
    advance(0.3);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[2].name, UIKeyboardWillHideNotification);
    EXPECT_EQ(posted[2].end, CGRectMake(0, 300, 200, 100));
    EXPECT_EQ(posted[3].name, UIKeyboardDidHideNotification);
}

TEST_F(KitTest, CanPerformActionAsksAlongTheResponderChain) {
    struct Copier : UIView {
        using UIView::UIView;
        bool respondsToAction(const std::string& action) const override { return action == "copy:"; }
    };
    auto copier = std::make_shared<Copier>(CGRectMake(0, 0, 100, 100));
    auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    copier->addSubview(inner);
    window->addSubview(copier);
    // The inner view has no override of its own; the yes comes from its superview, the copier.
    EXPECT_TRUE(inner->canPerformAction("copy:", nullptr));
    EXPECT_FALSE(inner->canPerformAction("paste:", nullptr));
    // A view without a superview has nobody further up to ask.
    EXPECT_FALSE(std::make_shared<UIView>()->canPerformAction("copy:", nullptr));
}

TEST_F(KitTest, CameraFlashModeIsOffWhereTheCameraHasNoFlash) {
    auto picker = std::make_shared<UIImagePickerController>();
    EXPECT_FALSE(UIImagePickerController::isFlashAvailableForCameraDevice(UIImagePickerControllerCameraDeviceRear));
    picker->setCameraFlashMode(UIImagePickerControllerCameraFlashModeOn);
    // The getter reports Off, but the requested On is kept: it shows below once the rear camera
    // has a flash, without a second set.
    EXPECT_EQ(picker->cameraFlashMode(), UIImagePickerControllerCameraFlashModeOff);

    UIImagePickerController::setFlashAvailable(UIImagePickerControllerCameraDeviceRear, true);
    EXPECT_EQ(picker->cameraFlashMode(), UIImagePickerControllerCameraFlashModeOn);
    picker->setCameraDevice(UIImagePickerControllerCameraDeviceFront);  // the front camera has none
    EXPECT_EQ(picker->cameraFlashMode(), UIImagePickerControllerCameraFlashModeOff);
    // Availability is static, not held by the picker, so it is put back for later tests.
    UIImagePickerController::setFlashAvailable(UIImagePickerControllerCameraDeviceRear, false);
}
