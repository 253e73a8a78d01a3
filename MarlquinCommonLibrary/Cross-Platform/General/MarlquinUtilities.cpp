#include "MarlquinUtilities.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {

std::string infoString(const char* key) {
    const auto bundle = NSBundle::mainBundle();
    if (!bundle) return {};
    const Plist* value = bundle->objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->stringValue() : std::string();
}

std::tm localCalendar(double secondsSince1970) {
    // floor keeps moments before 1970 in the right second: -0.5 becomes -1, where a plain cast
    // would give 0.
    const std::time_t t = std::time_t(std::floor(secondsSince1970));
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

NSException MarlquinUtilities::missingConversion() {
    return NSException("Missing conversion", "Missing conversion for native NSNumber type");
}

std::string MarlquinUtilities::pathToDocumentsFolder() { return NSDocumentsDirectory(); }

void MarlquinUtilities::runBlock(std::function<void()> block, double delaySeconds) {
    if (!block) return;
    // A negative delay counts as 0; 0.25 s becomes 250000000 ns.
    const auto ns = int64_t(std::max(delaySeconds, 0.0) * double(NSEC_PER_SEC));
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, ns), dispatch_get_current_queue(), std::move(block));
}

void MarlquinUtilities::deleteContentsOfDirectory(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> items;
    // The paths are collected before anything is deleted, so the walk never runs over a changing
    // tree. A parent is listed before its contents (a, a/b, a/b/c), which is why the reverse order
    // empties folders first. An error ends the walk, and what was listed up to then is still
    // removed.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path());
    // Deepest first, so folders are empty when their turn comes.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        std::error_code removeError;
        fs::remove(*it, removeError);
        if (removeError)
            NSLog("%s(%d): error deleting file: %s", "MarlquinUtilities", __LINE__, removeError.message().c_str());
    }
}

double MarlquinUtilities::localTime() {
    const NSDate now = NSDate::date();
    const std::tm local = localCalendar(now.timeIntervalSince1970());
    // tm_gmtoff is the offset east of UTC in seconds, daylight saving included: two hours ahead
    // adds 7200. Both terms use the same moment, so the offset fits the time it shifts.
    return now.timeIntervalSinceReferenceDate() + double(local.tm_gmtoff);
}

std::string MarlquinUtilities::generateFileName() { return generateFileNameAt(NSDate::date().timeIntervalSince1970()); }

std::string MarlquinUtilities::generateFileNameAt(double secondsSince1970) {
    const std::tm local = localCalendar(secondsSince1970);
    char stamp[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03. Fractions of a
    // second are lost: two moments within one second get the same name.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Without a display name the stamp alone: a file name never begins with a space.
    const std::string name = infoString("CFBundleDisplayName");
    return name.empty() ? std::string(stamp) : name + " " + stamp;
}

// The test runs one way: {x:1} against {x:1, y:2} is true, the reverse false. When b is not a
// dictionary, only an empty a passes.
bool MarlquinUtilities::dictionary(const Plist& a, const Plist& b) {
    if (!a.isDictionary()) return false;
    bool subset = true;
    for (const auto& [key, value] : a.entries()) {
        const Plist* other = b.isDictionary() ? b.objectForKey(key) : nullptr;
        if (!other || *other != value) subset = false;
    }
    return subset;
}

std::string MarlquinUtilities::appNameString() { return infoString("CFBundleName"); }
std::string MarlquinUtilities::appCopyrightString() { return infoString("NSHumanReadableCopyright"); }
std::string MarlquinUtilities::appBuildVersion() { return infoString("CFBundleVersion"); }

std::string MarlquinUtilities::appVersionString() {
    const std::string version = infoString("CFBundleShortVersionString");
    const std::string build = appBuildVersion();
    return build.empty() ? version : version + " (" + build + ")";
}

double MarlquinUtilities::appBuildVersionNumber() {
    const std::string build = appBuildVersion();
    size_t dots = 0;
    for (char c : build) dots += c == '.';
    if (dots > 1)
        NSLog("%s(%d): Error: Build string doesn't follow Marlquin standard of having at most 1 decimal place.",
              "MarlquinUtilities", __LINE__);
    // strtod reads the leading number and stops: "12.3.4" is logged above and still gives 12.3, an
    // empty string gives 0.
    return std::strtod(build.c_str(), nullptr);
}

void MarlquinUtilities::invokeOnMainThread(std::function<void()> invocation) {
    if (invocation) dispatch_async(dispatch_get_main_queue(), std::move(invocation));
}

void MarlquinUtilities::invokeInBackground(std::function<void()> invocation) {
    // The thread is detached, so nothing can wait for it and whatever the invocation refers to
    // must outlive it. An exception escaping it would end the process, as would calling an empty
    // function, hence the check.
    if (invocation) std::thread(std::move(invocation)).detach();
}
