#pragma once
// MQAppViewController: the base of the camera-app template screens: a
// preview, a toolbar and a wheel picker. Phones stay in portrait; tablets
// turn every way.
#include "MarlquinCommonLibrary/iOS/Controls/MQWheelPicker/MQWheelPicker.h"

#include <UIKit/UIViewController.h>

#include <memory>

class MQVideoView;
class UIToolbar;

class MQAppViewController : public UIViewController, public MQWheelPickerDelegate {
public:
    bool shouldAutorotateToInterfaceOrientation(long orientation) const;
    unsigned supportedInterfaceOrientations() const override;

    std::shared_ptr<UIView> previewView;
    std::shared_ptr<MQVideoView> previewVideoView;
    std::shared_ptr<UIView> toolbar;
    std::shared_ptr<MQWheelPicker> wheelPicker;
};
