#pragma once
// Test support: waiting for work finished on other threads or in other programs. A test waits for the
// condition that work makes true, never for a fixed time: the wait ends as soon as it
// holds, so its limit can be generous. Under the thread sanitizer on a busy machine the
// same work takes many times longer than in a release build on an idle one.
//
//   ASSERT_TRUE(wembletest::eventually([&] { return done->load(); }));
//   NSRunLoop::mainRunLoop()->runUntilCondition(done, wembletest::kWaitSeconds);

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace wembletest {

/// Wall seconds a test waits for another thread's work before it counts as never coming. The
/// thread sanitizer makes that work five to fifteen times slower (a photo styled at full size
/// takes minutes on a busy machine), and its test preset allows each test as much longer.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kWaitSeconds = 1200;
#else
inline constexpr double kWaitSeconds = 240;
#endif

/// The deadline `seconds` of wall time from now.
inline std::chrono::steady_clock::time_point deadlineIn(double seconds = kWaitSeconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

/// Looks at `done` every few milliseconds until it holds (true) or `seconds` of wall time
/// have passed (its last answer). For work that posts nothing to the main run loop.
inline bool eventually(const std::function<bool()>& done, double seconds = kWaitSeconds) {
    const auto until = deadlineIn(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- Programs a test drives from outside ----
//
// A program under test says in its log when it has reached a state (a screen shown, a file saved); the test
// acts, then waits for the line that follows the action. Only lines written after the action count: the
// log's length is taken before it.
//
//   const size_t from = wembletest::logMark(log);
//   click(...);
//   ASSERT_TRUE(wembletest::waitForLogLine(log, "Shown: Recents", from, program));

/// What the log file at `path` holds past its first `from` bytes.
inline std::string logSince(const std::string& path, size_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(from));
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The log's length now: where lines written from now on begin.
inline size_t logMark(const std::string& path) { return logSince(path).size(); }

/// How often `line` occurs in the log past `from`.
inline size_t logCount(const std::string& path, const std::string& line, size_t from = 0) {
    const std::string text = logSince(path, from);
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}

/// Whether the child `program` has ended (it is not reaped: its status stays for the test's own wait).
inline bool programEnded(pid_t program) {
    if (program <= 0) return false;
    siginfo_t info{};
    return waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
}

/// Waits until the log holds `line` at least `times` times past `from` (true). False when `seconds` of wall
/// time pass first, or when `program` (a child, if given) ends without having written it.
inline bool waitForLogLine(const std::string& path, const std::string& line, size_t from = 0, pid_t program = -1,
                           size_t times = 1, double seconds = kWaitSeconds) {
    const auto until = deadlineIn(seconds);
    while (logCount(path, line, from) < times) {
        if (std::chrono::steady_clock::now() >= until || programEnded(program))
            return logCount(path, line, from) >= times;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// Ends a child program as a window manager's close does (SIGTERM) and waits for it (past `seconds` of wall
/// time it is killed); its exit status, or -1 when it did not exit by itself.
inline int endProgram(pid_t program, double seconds = kWaitSeconds) {
    if (program <= 0) return -1;
    kill(program, SIGTERM);
    int status = 0;
    const auto until = deadlineIn(seconds);
    pid_t done = 0;
    while ((done = waitpid(program, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        return -1;
    }
    return done == program && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace wembletest
