#pragma once
// MarlquinCommonUI's small persistent state in the standard user defaults:
// the export screen's image size, image format and video resolution, the two
// export counters, the cached HEIC capability and the app album's identifier.

#include <optional>
#include <string>
#include <vector>

class NSUserDefaults;

class MQStoringManager {
public:
    /// The standard user defaults (looked up once).
    static NSUserDefaults& userDefaults();
    /// Registers the seven defaults (registration domain only).
    static void registerDefaults();
    static void sync();
    /// Removes the album identifier, the three export keys, the two device
    /// keys and the two counters; registered defaults answer again afterwards.
    static void reset();
    /// Prints "User Defaults", the stored format and resolution by case name,
    /// and returns the text it printed.
    static std::string printAll();

    struct MediaExport {
        enum class Keys { imageSize, imageFormat, videoResolution };
        static std::string key(Keys k);
        static std::vector<Keys> allKeys() { return {Keys::imageSize, Keys::imageFormat, Keys::videoResolution}; }

        static long imageSize();
        static void setImageSize(long value);
        static long imageFormat();
        static void setImageFormat(long value);
        static long videoResolution();
        static void setVideoResolution(long value);
    };

    struct Device {
        enum class Keys { isHEICSupportCheckedOnce, isHEICSupported };
        static std::string key(Keys k);
        static std::vector<Keys> allKeys() { return {Keys::isHEICSupportCheckedOnce, Keys::isHEICSupported}; }
    };

    struct Statistics {
        enum class Keys { totalAttemptedExports, totalSuccessfulExports };
        static std::string key(Keys k);
        static std::vector<Keys> allKeys() { return {Keys::totalAttemptedExports, Keys::totalSuccessfulExports}; }
        /// Adds 1 to a counter under one process-wide lock, so that exports
        /// finishing on several threads never lose a count; returns the new total.
        static long increment(Keys k);
        static long value(Keys k);
    };

    struct PhotoLibrary {
        static std::optional<std::string> appAssetCollectionIdentifier();
        /// None removes the key.
        static void setAppAssetCollectionIdentifier(const std::optional<std::string>& identifier);
    };
};
