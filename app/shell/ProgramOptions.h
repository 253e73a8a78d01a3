#pragma once
// The command line of a program with a window: its own options beside those every such program
// takes (--help or -h, --list-devices, --device NAME, --seconds N, --screenshot FILE).

#include "DeviceProfiles.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

/// One of a program's own options: its name (and a short alias, or ""), whether a value follows it,
/// what it sets (given the value, or "" for an option without one), and, where a value can be wrong,
/// why a value is refused ("" when it is taken).
struct ProgramOption {
    std::string name;
    bool takesValue = true;
    std::function<void(const std::string&)> set;
    std::string alias;
    std::function<std::string(const std::string&)> refusal;
};

/// Why `value` is not a number of seconds above 0 ("" when it is one).
std::string secondsRefusal(const std::string& value);
/// Why a file cannot be written at `path`: its folder is missing or is no folder, or the path names
/// a folder ("" when it can be).
std::string fileToWriteRefusal(const std::string& path);

/// Reads argv against `options` and the common ones. --help prints `usage` to stdout, --list-devices
/// the device names; an option without its value, an unknown option or an unknown device is told on
/// stderr as `program: …` (an unknown option with the usage), as is a value its option refuses (a
/// --seconds that is not a number above 0, a --screenshot whose folder is missing). Answers the status the program ends
/// with there (0 after --help or --list-devices, 2 for a fault), or nothing when it runs on, with
/// `device` the profile named by --device (else `defaultDevice`). --seconds and --screenshot set
/// WEMBLE_RUN_SECONDS and WEMBLE_SCREENSHOT.
std::optional<int> readProgramOptions(const char* program, int argc, char** argv, void (*usage)(FILE*),
                                      const std::vector<ProgramOption>& options, const std::string& defaultDevice,
                                      const DeviceProfileEntry*& device);

}  // namespace shell
