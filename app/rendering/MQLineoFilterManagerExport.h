#pragma once
// What the filter manager's exports are told apart by: the product made, and
// the live filter's style as a capture takes it.

#include <cstdint>

enum MQLineoAspectRatio : int32_t;

/// What an export makes (MQLineoFilterManager::ExportFormatPhoto …); none sets the filters'
/// compositing as they start.
enum MQLineoExportFormat : int32_t {
    kMQLineoExportFormatNone = 0,
    kMQLineoExportFormatPhoto = 1,
    kMQLineoExportFormatVideo = 2,
    kMQLineoExportFormatGIF = 3,
};

/// What the live filter draws with: its style, scale, aspect (and whether the aspect is settling on
/// the full frame) and low light. Taken at a press, it is how that capture is drawn, whatever is
/// chosen before its turn to be drawn comes.
struct MQLineoCaptureStyle {
    int64_t filterIndex = 0;
    double compositeScale = 1;
    MQLineoAspectRatio aspectRatio{};
    bool toFullFrame = false;
    bool lowLight = false;
};
