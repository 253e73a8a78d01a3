#pragma once
// What the export sheet's files share: the queues its work runs on, the still's stored export
// settings, and the size of encoded bytes read without decoding them. For the sheet's own sources.
#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"
#include "MarlquinCommonUI/media/MQImageHelper.h"

#include "MarlquinCommonUI/media/MQStoringManager.h"

#include <CoreGraphics/CGGeometry.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSData.h>

#include <functional>
#include <memory>
#include <optional>

namespace export_media {

/// The queue re-encodings, downscales and movie forms run on.
inline dispatch_queue_t background() { return dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0); }

inline void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

/// Runs the block on the main queue after the delay.
inline void after(double seconds, std::function<void()> block) {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   std::move(block));
}

/// The still format the settings hold (none when the stored value is out of range).
inline std::optional<MQImageFormatType> storedFormat() {
    return MQImageFormatType::fromRawValue(MQStoringManager::MediaExport::imageFormat());
}

/// The still size the settings hold (none when the stored value is out of range).
inline std::optional<MQImageExportSizeType> storedSize() {
    return MQImageExportSizeType::fromRawValue(MQStoringManager::MediaExport::imageSize());
}

/// The upright pixel size of encoded image bytes, read from their properties (no decoding).
inline std::optional<CGSize> encodedImageSize(const std::shared_ptr<const NSData>& data) {
    return MQImageHelper::uprightPixelSize(MQImageSourceType::data(data));
}

}  // namespace export_media
