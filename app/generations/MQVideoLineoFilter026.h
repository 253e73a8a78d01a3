#pragma once
// MQVideoLineoFilter026: generation 025 with spot colours in place of the
// tracker. Its palette object (spotColor) maps blobs near the palette's
// colours to channels and back in the spot modes; the owner computes the
// palette (spotColor()->processCVImage on a frame) or sets it. Lines come from
// a lip-enhancing grey; the two-tone modes threshold at the style's own value.

#include "MQVideoLineoFilter025.h"

class MQVideoLineoFilter026 : public MQVideoLineoFilter025 {
public:
    MQVideoLineoFilter026();
    static std::shared_ptr<MQVideoLineoFilter026> make() { return std::make_shared<MQVideoLineoFilter026>(); }

    /// Makes the first style current when none is; nothing else.
    IplImage* processCVImage(IplImage* image) override;

protected:
    CIImageRef lineSource(const CIImageRef& composed) override;
    CIImageRef blobSource(const CIImageRef& composed, const MQLineoSettingsV2& s) override;
    CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV2& s) override;
};
