#pragma once
// The program's own session message bus. Without one in the environment, the
// first library to reach for the session bus (the window system's input
// methods, the keychain) would have one started for the desktop display that
// outlives the program. Instead the program starts a private bus as its child,
// points its environment at it, and ends it when it quits (or, should it die,
// the bus follows it).

#include <sys/types.h>

namespace shell {

class SessionBus {
public:
    /// Starts a bus when DBUS_SESSION_BUS_ADDRESS is not set (and the daemon
    /// is installed); otherwise does nothing. True when a bus was started.
    bool startIfMissing();
    /// Ends the bus this object started, waiting for it; no-op otherwise.
    void stop();
    ~SessionBus() { stop(); }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace shell
