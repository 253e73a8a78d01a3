#pragma once
// MQLineoAutoSaveSegue: presents the sharing screen modally without
// animation, for the automatic save of a clip just recorded.
#include <UIKit/UIStoryboard.h>

class MQLineoAutoSaveSegue : public UIStoryboardSegue {
public:
    using UIStoryboardSegue::UIStoryboardSegue;
    void perform() override;
};
