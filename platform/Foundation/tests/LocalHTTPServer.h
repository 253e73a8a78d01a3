/*
 * One worker thread does the serving: serve() polls the listening socket, accepts a client, lets
 * answer() read the request and write the reply, then closes it before taking the next. The
 * constructor has already bound the port, so url() can be used before start(). The worker reads
 * routes_ without a lock, so add routes before start(). The test's thread and the worker share
 * stopping_ and requests_, which are atomic for that reason.
 */
#pragma once
// A small HTTP/1.0 server for tests, bound to 127.0.0.1 on a free port. Each
// route answers with a status, headers and a body; a "hang" route accepts the
// request and answers nothing until the server stops (for timeouts). Every
// wait is bounded; stopping closes the socket and joins the thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

class LocalHTTPServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string location;  // a redirect target
        bool hang = false;
    };

    LocalHTTPServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        // On failure port_ stays 0, which is how a caller can tell that nothing is listening.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LocalHTTPServer() { stop(); }

    void route(const std::string& path, Response response) { routes_[path] = std::move(response); }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the worker's loops, and the join comes before the close so
    // that the worker cannot poll a closed descriptor. Setting fd_ to -1 lets the destructor call
    // this again after an explicit stop().
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requestCount() const { return requests_; }

private:
    void serve() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        // Ends at the blank line after the headers; a request body is not waited for. A silent
        // client is dropped from this loop after 100 waits of 50 ms, about 5 seconds.
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
        }
        ++requests_;
        // For "GET /a HTTP/1.0" start is 4 and end is 6, which gives "/a". A query string stays
        // part of the path and so of the route's key.
        const size_t start = request.find(' ') + 1, end = request.find(' ', start);
        const std::string path = request.substr(start, end - start);
        const auto it = routes_.find(path);
        Response r = it == routes_.end() ? Response{404, "not found", "", false} : it->second;
        // The request is already counted here, so a test can see that it arrived. With a single
        // worker, other clients wait as long as this one hangs.
        if (r.hang) {
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        std::string head =
            "HTTP/1.0 " + std::to_string(r.status) + " X\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        head += "\r\n";
        const std::string all = head + r.body;
        size_t sent = 0;
        while (sent < all.size()) {
            // MSG_NOSIGNAL turns a client that has gone away into an error return; a SIGPIPE would
            // end the test process. A send may take only part of the bytes, hence the loop.
            const ssize_t n = ::send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::map<std::string, Response> routes_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
};
