#pragma once
// A private session bus (a dbus-daemon on a socket in a temporary folder)
// and, where a test needs one, a keyring daemon on it, unlocked with a test
// password and keeping its files in the same folder. Keychain tests of any
// component use it; the user's own bus and keyring are never touched. Every
// wait is bounded.

#include <Security/Security.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace secret_service_testing {

namespace fs = std::filesystem;

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdinFd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

template <typename Pred>
inline bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/// A private session bus, and optionally a keyring daemon on it.
class PrivateSession {
public:
    explicit PrivateSession(bool withKeyring) {
        char pattern[] = "/tmp/wemble-keychain-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        const std::string socket = (dir_ / "bus").string();
        address_ = "unix:path=" + socket;
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        env_ = {"DBUS_SESSION_BUS_ADDRESS=" + address_,       "HOME=" + dir_.string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string(),  "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "PATH=/usr/bin:/bin"};
        bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()}, env_);
        busReady_ = bus_ > 0 && waitFor([&] { return fs::exists(socket); });
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        if (!withKeyring || !busReady_) return;
        int pipeFds[2];
        // Close-on-exec, so the daemon holds no write end and sees the password end.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        keyring_ =
            spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env_, pipeFds[0]);
        close(pipeFds[0]);
        const std::string password = "test-password";
        (void)!write(pipeFds[1], password.data(), password.size());
        close(pipeFds[1]);
        const Plist probe = Plist::dictionary({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "probe"}});
        keyringReady_ = keyring_ > 0 && waitFor([&] { return SecItemDelete(probe) == errSecItemNotFound; });
    }
    ~PrivateSession() {
        stop(keyring_);
        stop(bus_);
        // No bus from now on, told in place: unsetting it and setting it again would move
        // the environment's array while the bus's threads may read it.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wemble-bus", 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    bool busReady() const { return busReady_; }
    bool keyringReady() const { return keyringReady_; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    std::string address_;
    std::vector<std::string> env_;
    pid_t bus_ = -1, keyring_ = -1;
    bool busReady_ = false, keyringReady_ = false;
};

}  // namespace secret_service_testing
