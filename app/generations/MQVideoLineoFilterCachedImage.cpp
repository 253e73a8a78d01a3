/*
 * Keeps one bundle image for its owner and loads again when the requested name changes.
 */
#include "MQVideoLineoFilterCachedImage.h"

#include "app/rendering/MQBundleResource.h"

#include <CoreImage/CIFilter.h>

CIImageRef MQVideoLineoFilterCachedImage::imageNamed(const std::string& name, bool tiled) {
    // A null texture_ never matches, so a missing name is looked up again.
    if (texture_ && textureName_ == name) return texture_;
    textureName_ = name;
    texture_ = MQBundleImageNamed(name);
    if (texture_ && tiled)
        texture_ = texture_->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}});
    return texture_;
}
