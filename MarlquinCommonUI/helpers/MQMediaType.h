#pragma once
// What a piece of media is: the kind the export sheet, the picker and the alerts speak of.

enum class MQMediaType { none, image, video, imageAndVideo, liveVideo };
