// Movies from outside: the asset's tracks and timing, and a picture drawn
// from it by the image generator (track matrices applied).

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetImageGenerator.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The asset reads a file: one per process, rewritten for each input.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("wemble-fuzz-movie-" + std::to_string(getpid()) + ".mov")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(path));
    if (!asset) return 0;
    (void)asset->duration();
    for (const auto& track : asset->tracks()) {
        (void)track->naturalSize();
        (void)track->preferredTransform();
    }
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    if (!generator) return 0;
    generator->setAppliesPreferredTrackTransform(true);
    generator->setMaximumSize(CGSizeMake(64, 64));
    CMTime actual;
    NSErrorPtr error;
    (void)generator->copyCGImageAtTime(CMTimeMake(0, 600), &actual, &error);
    return 0;
}
