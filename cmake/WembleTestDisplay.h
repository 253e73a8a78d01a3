#pragma once
// A virtual X display of a test's own. The X server chooses a free display number itself and
// says which (-displayfd), so tests started at the same moment never end up on one display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace wembletest {

struct VirtualDisplay {
    pid_t pid = -1;   // the X server
    int number = -1;  // its display number; −1 when none could be started
    std::string name() const { return ":" + std::to_string(number); }
};

/// Starts Xvfb (1280 × 1024, 24 bits, no TCP), its output appended to `log`, and waits up to
/// `seconds` for it to name its display.
inline VirtualDisplay startVirtualDisplay(const std::string& log, double seconds = 30) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    if (fds[1] == 3) {  // descriptor 3 is where the server finds it: keep the pipe's end elsewhere
        const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[1]);
        fds[1] = moved;
    }
    VirtualDisplay display;
    const std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // without close-on-exec in the server
    if (fds[1] < 0 || posix_spawnp(&display.pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
        display.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (fds[1] >= 0) close(fds[1]);
    std::string said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (display.pid > 0 && said.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (!said.empty() && said.find('\n') != std::string::npos && said[0] >= '0' && said[0] <= '9')
        display.number = std::atoi(said.c_str());
    if (display.number < 0 && display.pid > 0) {
        kill(display.pid, SIGTERM);
        waitpid(display.pid, nullptr, 0);
        display.pid = -1;
    }
    return display;
}

/// Of the windows a search printed (one id a line, bottom of the stack first), the topmost: a program that
/// replaced its first window while it set up its drawing surface lists the old one first for a while.
inline std::string topmostWindow(const std::string& searchOutput) {
    std::string last, line;
    for (char c : searchOutput + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty()) last = line;
        line.clear();
    }
    return last;
}

}  // namespace wembletest
