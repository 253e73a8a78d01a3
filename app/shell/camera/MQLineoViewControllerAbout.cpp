// The about screen over the camera screen: the preview freezes while it is up.
#include "MQLineoViewController.h"

#include <UIKit/UIColor.h>

// Freezes the preview, then fills in the about screen's settings and presents it; control comes
// back through the delegate calls willDismissAboutView and didDismissAboutView, which both resume
// the preview.
void MQLineoViewController::showAboutScreen() {
    freezePreview();
    auto settings = std::make_shared<MQAboutViewSettings>();
    settings->longAppName = "Wemble by Marlquin";
    settings->shortAppName = "Wemble";
    settings->appIconName = "app_icon_wemble";
    settings->appID = MQAboutViewAppID::wemble;
    settings->additionalLegal = "Wemble draws your camera in the style you choose; your photos stay on this computer.";
    settings->supportFAQLink = "https://www.marlquin.example/wemble/help/";
    // Components run from 0 to 1; dividing by 255.0 avoids integer division, which would turn 232
    // / 255 into 0 instead of about 0.91.
    settings->accentColor = UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1);
    auto about = MQAboutController::initWithSettings(settings);
    // Set before showing, since the preview frozen above is resumed from these delegate calls.
    about->setDelegate(as<MQAboutControllerDelegate>());
    about->showWithPresentingController(sharedController());
}
