/*
 * Starts xdg-open on an absolute path and reports only whether that process started; its exit
 * status is dropped.
 */
#include "DesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <vector>

extern char** environ;

namespace messageui {

bool openWithDesktop(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The waiting thread reaps the child so it leaves no zombie, without holding up the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace messageui
