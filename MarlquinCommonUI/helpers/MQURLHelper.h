#pragma once
// Leaving the app: the app's page in the system Settings, or any URL.

#include <Foundation/NSURL.h>

#include <functional>

class MQURLHelper {
public:
    /// Opens the Settings URL when the application can open it.
    static void openSettings();
    /// Opens the URL when the application can; otherwise returns at once and
    /// never calls the completion.
    static void openURL(const NSURL& url, std::function<void(bool)> completion = {});
};
