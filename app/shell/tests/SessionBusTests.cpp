// The program's private session bus: started only when the environment has
// none, reachable at the address it sets, and gone once stopped.
#include "../SessionBus.h"
#include "WembleTestProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

TEST(SessionBus, StartsWhenMissingAndEndsWithTheProgram) {
    if (!wembleOnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before ? before : "";

    // A bus in the environment is used as it is.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    shell::SessionBus kept;
    EXPECT_FALSE(kept.startIfMissing());
    EXPECT_EQ(kept.pid(), -1);

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    pid_t pid;
    {
        shell::SessionBus bus;
        ASSERT_TRUE(bus.startIfMissing());
        pid = bus.pid();
        ASSERT_GT(pid, 0);
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(std::string(address).rfind("unix:", 0), 0u) << address;
        // The bus answers at that address.
        EXPECT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.GetId >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(kill(pid, 0), 0);
    }                            // leaving scope ends it
    EXPECT_NE(kill(pid, 0), 0);  // reaped: no such process
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

    if (!saved.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

}  // namespace
