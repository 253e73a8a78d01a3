#pragma once
// Comic filter 009: the frame's line image (from the maximum component's
// unsharp mask), softened across scales by the multiscale blend; no blobs, no
// threshold, no merge. The result has the input's size at the origin.

#include "app/comic/MQCIMultiscaleFilter.h"
#include "app/comic/MQComicSettingsFilter.h"

class MQVideoComicFilter009_MultiscaleNormals : public MQComicSettingsFilter {
public:
    explicit MQVideoComicFilter009_MultiscaleNormals(const std::string& settingsFile);
    static std::shared_ptr<MQVideoComicFilter009_MultiscaleNormals> initWithSettingsFile(const std::string& file) {
        return std::make_shared<MQVideoComicFilter009_MultiscaleNormals>(file);
    }
    CIImageRef outputImage() const override;

    /// The blend, made by the first outputImage and kept.
    const std::shared_ptr<MQCIMultiscaleFilter>& multiscale() const { return multiscale_; }
    void setMultiscale(std::shared_ptr<MQCIMultiscaleFilter> m) { multiscale_ = std::move(m); }

private:
    mutable std::shared_ptr<MQCIMultiscaleFilter> multiscale_;
};
