#pragma once
// ShareProperties: one export request of the sharing screen. The screen makes a
// new one for every tap on a share method and hands it to its delegate, which
// keeps it as the current request for the whole export.
//
// Share methods: 0 Facebook, 1 Instagram, 2 Messages, 3 GIF, 4 still+movie pair,
// 5 still to the album, 6 frame still (never offered), 7 movie to the album,
// 8 the system share sheet. Modes: 0 photo, 1 video, 2 autosave video.

#include <cstdint>
#include <memory>
#include <string>

class ShareProperties {
public:
    enum Method : int64_t {
        MethodFacebook = 0,
        MethodInstagram = 1,
        MethodMessages = 2,
        MethodGIF = 3,
        MethodLivePhoto = 4,
        MethodImage = 5,
        MethodFrameImage = 6,
        MethodVideo = 7,
        MethodOther = 8,
    };
    enum Mode : uint64_t { ModePhoto = 0, ModeVideo = 1, ModeAutosaveVideo = 2 };

    static std::shared_ptr<ShareProperties> make() { return std::make_shared<ShareProperties>(); }

    int64_t sharingMethod = 0;
    uint64_t sharingMode = 0;
    bool isPhoto = false;
    uint64_t startIndex = 0;
    uint64_t endIndex = 0;
    uint64_t currentIndex = 0;
    uint64_t maxEndIndex = 0;
    std::string exportTitle;
    bool audioON = false;
    double videoExportResolution = 0;

    /// Methods 4 and 5 and every code above 7 (a negative code counts as above 7).
    bool isCompletionRequired() const;
    /// Method 5 and every code above 7.
    bool askUserToPickExportResolution() const;
    /// The method's plain name; "Other" for codes outside 0 to 7.
    std::string sharingMethodString() const;
};
using SharePropertiesRef = std::shared_ptr<ShareProperties>;
