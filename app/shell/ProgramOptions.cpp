#include "ProgramOptions.h"

#include <cstdlib>

namespace shell {

std::optional<int> readProgramOptions(const char* program, int argc, char** argv, void (*usage)(FILE*),
                                      const std::vector<ProgramOption>& options, const std::string& defaultDevice,
                                      const DeviceProfileEntry*& device) {
    std::string deviceName = defaultDevice;
    const std::vector<ProgramOption> common = {
        {"--device", true, [&](const std::string& v) { deviceName = v; }, ""},
        {"--seconds", true, [](const std::string& v) { setenv("WEMBLE_RUN_SECONDS", v.c_str(), 1); }, ""},
        {"--screenshot", true, [](const std::string& v) { setenv("WEMBLE_SCREENSHOT", v.c_str(), 1); }, ""},
    };
    auto find = [&](const std::string& a) -> const ProgramOption* {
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
        option->set(argv[++i]);
    }
    device = DeviceProfiles::find(deviceName);
    if (!device) {
        std::fprintf(stderr, "%s: unknown device %s (see --list-devices)\n", program, deviceName.c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace shell
