#pragma once
// MQVideoLineoFilterCachedImage: one texture of a filter, kept while the filter
// asks for the same name. A request for the same name returns the held image
// (tiled or not as it was first loaded); another name replaces it. Images are
// decoded once per process and name (a missing name is remembered as missing),
// so changing back and forth between names does not read files again.
// One owner, one thread.

#include <CoreImage/CIImage.h>

#include <memory>
#include <string>

class MQVideoLineoFilterCachedImage {
public:
    static std::shared_ptr<MQVideoLineoFilterCachedImage> make() {
        return std::make_shared<MQVideoLineoFilterCachedImage>();
    }

    /// The bundle texture `name` ("Textures/…png"), tiled over the plane when `tiled`;
    /// nullptr for a name with no bundle image (the name is still kept).
    CIImageRef imageNamed(const std::string& name, bool tiled);
    /// The held texture, loading nothing.
    CIImageRef image() const { return texture_; }

    const CIImageRef& texture() const { return texture_; }
    void setTexture(CIImageRef texture) { texture_ = std::move(texture); }
    const std::string& textureName() const { return textureName_; }
    void setTextureName(std::string name) { textureName_ = std::move(name); }

private:
    CIImageRef texture_;
    std::string textureName_;
};
