// Files on the desktop's clipboard as a file manager copies them. On X11 a
// selection owner of our own (an unmapped window on a connection of its own,
// served by a thread) offers the list under every type file managers paste
// from (text/uri-list, x-special/gnome-copied-files) and as plain text, until
// another program takes the clipboard. xclip serves one type only, and X
// errors on this connection (a requestor window gone meanwhile) come back as
// events instead of ending the process. On Wayland wl-copy offers the list
// as text/uri-list.
#include "DesktopClipboard.h"

#include <Foundation/NSString.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kit::clipboard {

namespace {

/// One owner of the CLIPBOARD selection serving fixed content; it stops when
/// another program takes the selection or when it is released.
class FileSelectionOwner {
public:
    /// The content by type name; nullptr when the selection cannot be taken.
    static std::unique_ptr<FileSelectionOwner> take(const std::map<std::string, std::string>& content) {
        std::unique_ptr<FileSelectionOwner> owner(new FileSelectionOwner());
        return owner->start(content) ? std::move(owner) : nullptr;
    }
    ~FileSelectionOwner() {
        if (thread_.joinable()) {
            const char stop = 1;
            const ssize_t woken = ::write(wake_[1], &stop, 1);
            (void)woken;  // a full pipe has woken the thread already
            thread_.join();
        }
        for (int fd : wake_)
            if (fd >= 0) close(fd);
        if (connection_) xcb_disconnect(connection_);
    }

private:
    FileSelectionOwner() = default;

    xcb_atom_t atom(const std::string& name) {
        auto reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }

    bool start(const std::map<std::string, std::string>& content) {
        if (pipe2(wake_, O_CLOEXEC) != 0) return false;
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (!connection_ || xcb_connection_has_error(connection_)) return false;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return false;
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        timestamp_ = atom("TIMESTAMP");
        for (const auto& [type, bytes] : content)
            if (const xcb_atom_t a = atom(type); a != XCB_NONE) content_[a] = bytes;
        if (clipboard_ == XCB_NONE || targets_ == XCB_NONE || content_.empty()) return false;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // The selection is taken at a real server time (a property change's), as the conventions ask.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(connection_);
        for (;;) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (!event) return false;
            const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (changed) since_ = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (changed) break;
        }
        xcb_set_selection_owner(connection_, window_, clipboard_, since_);
        auto owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
        const bool owned = owner && owner->owner == window_;
        std::free(owner);
        if (!owned) return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    void serve() {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                std::free(event);
                if (type == XCB_SELECTION_CLEAR) return;  // another program holds the clipboard now
            }
            if (xcb_connection_has_error(connection_)) return;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Old clients name no property: the target's name is used then.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        bool given = false;
        if (request.selection == clipboard_) {
            if (request.target == targets_) {
                std::vector<xcb_atom_t> offered{targets_, timestamp_};
                for (const auto& entry : content_) offered.push_back(entry.first);
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    uint32_t(offered.size()), offered.data());
                given = true;
            } else if (request.target == timestamp_) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                                    32, 1, &since_);
                given = true;
            } else if (auto it = content_.find(request.target); it != content_.end()) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    uint32_t(it->second.size()), it->second.data());
                given = true;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = given ? property : xcb_atom_t(XCB_NONE);
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE, targets_ = XCB_NONE, timestamp_ = XCB_NONE;
    xcb_timestamp_t since_ = XCB_CURRENT_TIME;
    std::map<xcb_atom_t, std::string> content_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

std::mutex ownerMutex;
std::unique_ptr<FileSelectionOwner> currentOwner;

}  // namespace

std::string fileURI(const std::string& path) {
    return "file://" + NSStringByAddingPercentEncoding(path, "/-._~!$&'()*+,;=:@");
}

bool offerFiles(const std::vector<std::string>& paths) {
    if (paths.empty() || !available()) return false;
    std::string uriList, copied = "copy", text;
    for (const auto& path : paths) {
        const std::string uri = fileURI(path);
        uriList.append(uri).append("\r\n");
        copied.append("\n").append(uri);
        if (!text.empty()) text.push_back('\n');
        text.append(path);
    }
    if (usesWayland()) return offer("text/uri-list", NSData(uriList.begin(), uriList.end()));
    std::lock_guard lock(ownerMutex);
    currentOwner.reset();
    currentOwner = FileSelectionOwner::take({{"text/uri-list", uriList},
                                             {"x-special/gnome-copied-files", copied},
                                             {"UTF8_STRING", text},
                                             {"text/plain;charset=utf-8", text},
                                             {"text/plain", text}});
    return currentOwner != nullptr;
}

}  // namespace kit::clipboard
