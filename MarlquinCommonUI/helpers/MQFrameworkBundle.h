#pragma once
// The framework's own resource bundle (strings table "Localizable", named
// colours, images, nibs), registered on first use. Every screen and helper of
// MarlquinCommonUI loads its resources from here; a host reaches the same
// bundle through MarlquinCommonUIHub::bundle().

#include <Foundation/NSBundle.h>

namespace MQFrameworkBundle {
/// Registers the bundle and the framework's nibs once, then hands out the same bundle.
NSBundleRef bundle();
}  // namespace MQFrameworkBundle
