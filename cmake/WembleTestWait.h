#pragma once
// Test support: waiting for work finished on other threads. A test waits for the
// condition that work makes true, never for a fixed time: the wait ends as soon as it
// holds, so its limit can be generous. Under the thread sanitizer on a busy machine the
// same work takes many times longer than in a release build on an idle one.
//
//   ASSERT_TRUE(wembletest::eventually([&] { return done->load(); }));
//   NSRunLoop::mainRunLoop()->runUntilCondition(done, wembletest::kWaitSeconds);

#include <chrono>
#include <functional>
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

}  // namespace wembletest
