#pragma once
// The controller on top of a window's presentations: where a new alert or sheet is presented.

#include <memory>

class UIViewController;
class UIWindow;

/// The window's root controller, or the last controller presented over it (through every
/// presentation in turn); nullptr without a window or a root.
std::shared_ptr<UIViewController> UITopMostController(const UIWindow* window);

/// The same for the key window (nullptr when no window is key).
std::shared_ptr<UIViewController> UITopMostController();
