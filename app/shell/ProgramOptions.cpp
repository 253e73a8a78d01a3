/*
 * Parses a program's arguments from left to right and applies each option as it is met. The common
 * options and the program's own share one lookup and one path for values and refusals. An option's
 * refusal function runs before its setter, so a refused value is never set, though options read
 * earlier have already taken effect. The device name is resolved last.
 */
#include "ProgramOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace shell {

std::string secondsRefusal(const std::string& value) {
    const char* text = value.c_str();
    char* end = nullptr;
    // strtod sets errno only on failure, so an older ERANGE would otherwise refuse a good number.
    errno = 0;
    const double seconds = std::strtod(text, &end);
    // "5s" stops at the s, "1e999" is out of range, and "nan" parses but is not finite; the test
    // for 0 or less below would let nan through.
    if (value.empty() || end == text || *end != '\0' || errno == ERANGE || !std::isfinite(seconds))
        return "takes a number of seconds, not \"" + value + "\"";
    if (seconds <= 0) return "takes a number of seconds above 0, not " + value;
    return "";
}

std::string fileToWriteRefusal(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return "needs a file name";
    std::error_code ec;
    if (fs::is_directory(path, ec)) return path + " is a folder, not a file";
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "shot.png" has no parent path and means the current folder.
    if (folder.empty()) folder = ".";
    if (!fs::exists(folder, ec)) return "cannot write " + path + ": the folder " + folder.string() + " does not exist";
    if (!fs::is_directory(folder, ec)) return "cannot write " + path + ": " + folder.string() + " is not a folder";
    return "";
}

std::optional<int> readProgramOptions(const char* program, int argc, char** argv, void (*usage)(FILE*),
                                      const std::vector<ProgramOption>& options, const std::string& defaultDevice,
                                      const DeviceProfileEntry*& device) {
    std::string deviceName = defaultDevice;
    const std::vector<ProgramOption> common = {
        {"--device", true, [&](const std::string& v) { deviceName = v; }, "", {}},
        {"--seconds", true, [](const std::string& v) { setenv("WEMBLE_RUN_SECONDS", v.c_str(), 1); }, "",
         secondsRefusal},
        {"--screenshot", true, [](const std::string& v) { setenv("WEMBLE_SCREENSHOT", v.c_str(), 1); }, "",
         fileToWriteRefusal},
    };
    auto find = [&](const std::string& a) -> const ProgramOption* {
        // The common list comes first, so a program's own option of the same name is not reached.
        for (const auto* list : {&common, &options})
            for (const auto& o : *list)
                if (a == o.name || (!o.alias.empty() && a == o.alias)) return &o;
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--list-devices") {
            DeviceProfiles::printList();
            return 0;
        }
        const ProgramOption* option = find(a);
        if (!option) {
            std::fprintf(stderr, "%s: unknown option %s\n", program, a.c_str());
            usage(stderr);
            return 2;
        }
        if (!option->takesValue) {
            option->set("");
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", program, option->name.c_str());
            return 2;
        }
        // The next argument is taken whatever it looks like: "--device --help" makes "--help" the
        // device name.
        const std::string value = argv[++i];
        if (option->refusal)
            if (const std::string why = option->refusal(value); !why.empty()) {
                std::fprintf(stderr, "%s: %s %s\n", program, option->name.c_str(), why.c_str());
                return 2;
            }
        option->set(value);
    }
    // Looked up after the loop, so the last --device wins and the default name is checked too.
    device = DeviceProfiles::find(deviceName);
    if (!device) {
        std::fprintf(stderr, "%s: unknown device %s (see --list-devices)\n", program, deviceName.c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace shell
