/*
 * Moves typed bytes and text between this process and the desktop clipboard by running
 * command-line clipboard programs. The public calls that transfer or list content first check
 * available(), prefer the Wayland pair over xclip when both are usable, and hand an argument list
 * to run(). That function spawns the program, feeds its standard input and collects its standard
 * output through pipes in one poll loop, then turns the exit status into a result or nothing. No
 * state is kept between calls, so the environment and PATH are looked at again each time.
 */
#include "DesktopClipboard.h"

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it on gives the child the same DISPLAY,
// WAYLAND_DISPLAY and PATH that were checked here.
extern char** environ;

namespace kit::clipboard {

namespace {

// Counted from just after the spawn and compared on each round of the pipe loop in run().
constexpr auto kTimeLimit = std::chrono::seconds(3);

// Tries each PATH folder in turn: with "/usr/bin:/bin", xclip is looked for as /usr/bin/xclip,
// then /bin/xclip. An unset PATH finds nothing, and empty items are skipped.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Both programs are required, because offers go through wl-copy and reads through wl-paste.
bool wayland() { return std::getenv("WAYLAND_DISPLAY") && onPath("wl-copy") && onPath("wl-paste"); }
bool x11() { return std::getenv("DISPLAY") && onPath("xclip"); }

/// Runs the program with `input` on its standard input; its standard output,
/// or nothing when it failed, could not start or overran the time limit.
std::optional<NSData> run(const std::vector<std::string>& args, const NSData* input, bool capture = true) {
    // Without capture, out stays at -1, which the descriptor comparisons in the loop below can't
    // match.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec leaves the child only the copies made by dup2. If it inherited the write end
    // of its own input, it would never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (capture && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // A program that stays behind to serve the clipboard keeps its output
    // open, so an offer's output goes nowhere instead of into a pipe.
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here too: while this process held out[1], reading out[0] could
    // never reach end of file.
    close(in[0]);
    if (capture) close(out[1]);
    if (rc != 0) {
        close(in[1]);
        if (capture) close(out[0]);
        return std::nullopt;
    }
    // The child's output is read while its input is written, so neither pipe fills up.
    std::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // Closing at once gives a program without input an immediate end of file; -1 marks the end as
    // closed for the loop.
    if (!input || input->empty()) {
        close(in[1]);
        in[1] = -1;
    }
    NSData result;
    const auto until = std::chrono::steady_clock::now() + kTimeLimit;
    bool outOpen = capture, overran = false;
    while (outOpen || in[1] >= 0) {
        if (std::chrono::steady_clock::now() > until) {
            overran = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        // The 100 ms wait brings the loop back to the time check even when the child is silent. A
        // timeout and an interrupted call both just go round again.
        if (poll(fds, nfds_t(n), 100) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            // A hang-up is still answered with a read, since bytes may be left in the pipe; the
            // read that returns 0 ends the output.
            if (fds[i].fd == out[0] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                uint8_t buffer[65536];
                const ssize_t got = ::read(out[0], buffer, sizeof buffer);
                if (got > 0)
                    result.insert(result.end(), buffer, buffer + got);
                else
                    outOpen = false;
            } else if (fds[i].fd == in[1] && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                // A write may take only part of the bytes, so the next one resumes at written.
                const ssize_t put = ::write(in[1], input->data() + written, input->size() - written);
                if (put > 0) written += size_t(put);
                if (put <= 0 || written == input->size()) {
                    close(in[1]);
                    in[1] = -1;
                }
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    if (capture) close(out[0]);
    // The kill comes before waitpid, which would otherwise wait for a program that is still
    // running.
    if (overran) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Output already collected is dropped when the program exits with a non-zero status.
    if (overran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

}  // namespace

bool usesWayland() { return wayland(); }

bool available() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return wayland() || x11();
}

// run() returns an empty but present value on success here, so has_value() reports the outcome,
// not whether there was content.
bool offer(const std::string& mimeType, const NSData& bytes) {
    if (!available() || mimeType.empty()) return false;
    // Both programs stay behind, serving the clipboard until another owner takes it.
    if (wayland()) return run({"wl-copy", "--type", mimeType}, &bytes, false).has_value();
    return run({"xclip", "-selection", "clipboard", "-t", mimeType, "-i"}, &bytes, false).has_value();
}

bool offerText(const std::string& text) {
    if (!available()) return false;
    const NSData bytes(text.begin(), text.end());
    if (wayland()) return run({"wl-copy", "--type", "text/plain;charset=utf-8"}, &bytes, false).has_value();
    return run({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"}, &bytes, false).has_value();
}

std::vector<std::string> types() {
    if (!available()) return {};
    auto listed = wayland() ? run({"wl-paste", "--list-types"}, nullptr)
                            : run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, nullptr);
    std::vector<std::string> out;
    if (!listed) return out;
    std::stringstream lines(std::string(listed->begin(), listed->end()));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::optional<NSData> read(const std::string& mimeType) {
    if (!available()) return std::nullopt;
    // The --no-newline option stops wl-paste from adding a line end that isn't part of the
    // content.
    auto bytes = wayland() ? run({"wl-paste", "--no-newline", "--type", mimeType}, nullptr)
                           : run({"xclip", "-selection", "clipboard", "-t", mimeType, "-o"}, nullptr);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

// The inverse of imageTypeIdentifier: a format added to one table belongs in the other as well.
// Matching is exact, including case.
std::string imageMimeType(const std::string& t) {
    if (t == "public.jpeg") return "image/jpeg";
    if (t == "public.png") return "image/png";
    if (t == "public.heic") return "image/heic";
    if (t == "com.compuserve.gif") return "image/gif";
    if (t == "public.tiff") return "image/tiff";
    return "";
}

std::string imageTypeIdentifier(const std::string& m) {
    if (m == "image/jpeg") return "public.jpeg";
    if (m == "image/png") return "public.png";
    if (m == "image/heic") return "public.heic";
    if (m == "image/gif") return "com.compuserve.gif";
    if (m == "image/tiff") return "public.tiff";
    return "";
}

}  // namespace kit::clipboard
