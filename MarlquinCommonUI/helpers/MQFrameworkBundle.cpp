/*
 * Registers the resource bundle and the nib builders under a once flag, so concurrent first
 * callers wait and share one bundle reference.
 */
#include "MQFrameworkBundle.h"

#include "MQFrameworkNibs.h"

#include <mutex>

#ifndef MCUI_RESOURCES_DIR
#define MCUI_RESOURCES_DIR "Resources"
#endif

NSBundleRef MQFrameworkBundle::bundle() {
    static NSBundleRef bundle;
    static std::once_flag once;
    std::call_once(once, [] {
        bundle = NSBundle::registerBundle("com.marlquin.MarlquinCommonUI", MCUI_RESOURCES_DIR);
        MQFrameworkNibs::registerAll();
    });
    return bundle;
}
