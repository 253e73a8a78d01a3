/*
 * Starts a dbus-daemon as a child process and publishes its address in the environment. The child
 * writes the address into a pipe, and the parent waits for a full line before it sets the
 * variable. stop ends and reaps the child and clears the variable; a start that gets no address
 * goes through it as well.
 */
#include "SessionBus.h"

#include <Foundation/NSLog.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shell {

bool SessionBus::startIfMissing() {
    const char* existing = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((existing && *existing) || pid_ > 0) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        // The bus ends with the program even when the program is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, in which case no signal would come.
        if (getppid() != parent) _exit(0);
        dup2(fds[1], 3);  // clears close-on-exec on the copy
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);  // its own notices (an fd limit it may not raise) are not the program's
        }
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 as soon as a failed child exits, instead
    // of poll waiting out its time.
    close(fds[1]);
    pid_ = child;
    // The daemon writes its address once it listens.
    std::string address;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[512];
    // The address may arrive in pieces; the 5000 ms limit applies to each wait, not to the whole.
    while (address.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (address.find('\n') == std::string::npos) {
        stop();
        LogInfo("session bus: dbus-daemon could not be started; continuing without one");
        return false;
    }
    address.resize(address.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    LogDebug("session bus: started at %s", address.c_str());
    return true;
}

void SessionBus::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child so no zombie is left; a wait cut short by a signal is repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace shell
