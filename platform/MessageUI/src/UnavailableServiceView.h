#pragma once
// The screen a sharing controller shows when its service does not exist on this desktop: one line of text
// saying so, on the system background.

#include <UIKit/UIView.h>

#include <memory>
#include <string>

std::shared_ptr<UIView> makeUnavailableServiceView(const std::string& message);
