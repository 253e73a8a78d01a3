/*
 * Looks up files by relative name in the main bundle and keeps decoded images. A name first passes
 * a check of its text, then a check of the real path on disk; the image lookup adds a one-time log
 * of missing names and a cache. The log and the cache are shared by all threads, each under its
 * own mutex.
 */
#include "MQBundleResource.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string inside(const std::string& root, const fs::path& name) {
    if (root.empty()) return "";
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return "";
    const fs::path full = fs::canonical(base / name, ec);
    if (ec || !fs::is_regular_file(fs::status(full, ec))) return "";
    // Compared part by part, not as text, so a root /a/res does not accept /a/res2/x.png.
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *f != *b) return "";
    return full.string();
}

}  // namespace

std::string MQBundleResourcePath(const std::string& name) {
    // Joining an absolute path to the base would discard the base.
    if (name.empty() || name.front() == '/') return "";
    const fs::path rel(name);
    for (const auto& part : rel)
        if (part.empty() || part == "." || part == "..") return "";
    if (auto* bundle = NSBundle::mainBundle().get()) return inside(bundle->bundlePath(), rel);
    return "";
}

std::string MQBundleResourcePathReportingMissing(const std::string& name) {
    std::string path = MQBundleResourcePath(name);
    if (path.empty() && !name.empty()) {
        // Kept for the whole process: render workers may still ask while it exits.
        static std::mutex mutex;
        static auto& reported = *new std::set<std::string>;
        std::lock_guard<std::mutex> lock(mutex);
        if (reported.insert(name).second) NSLog("Style resource missing from the bundle: %s", name.c_str());
    }
    return path;
}

CIImageRef MQBundleImageNamed(const std::string& name) {
    // Kept for the whole process: export and render workers may still draw while it exits.
    static std::mutex mutex;
    static auto& cache = *new std::map<std::string, CIImageRef>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    CIImageRef image;
    const std::string path = MQBundleResourcePathReportingMissing(name);
    auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
    if (ui) image = CIImage::imageWithUIImage(ui);
    // A null result is stored too, so a missing or undecodable file is not looked up again, even
    // if it appears later.
    cache[name] = image;
    return image;
}
