#pragma once
// What the sheets share: the framework's texts and images, the device idiom,
// and the window and screen they are shown over.

#include <UIKit/UIImage.h>

#include <memory>
#include <string>

class UIViewController;
class UIWindow;

namespace mqsheets {

/// The text for an English key from the framework's "MQCommonStringTable" (the key when missing).
std::string text(const std::string& key);
/// An image of the framework's bundle by file name; nullptr when absent.
UIImageRef frameworkImage(const std::string& name);
bool isPad();
/// The application delegate's window, else the key window.
UIWindow* applicationWindow();

}  // namespace mqsheets
