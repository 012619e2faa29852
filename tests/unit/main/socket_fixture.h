#pragma once

// A real local TCP server for the activity query: it accepts one connection,
// keeps what the client sent, and then answers, hangs or closes as told.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ActivityServer {
public:
    // `respond` gets the connection after the request's head has arrived.
    explicit ActivityServer(std::function<void(int fd)> respond) : respond_(std::move(respond)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        // The zeroed address leaves port 0, so the kernel picks a free port, read back here
        // through getsockname.
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ActivityServer() {
        // stop_ must be set before the join, since serve and any waiting callback poll it to
        // return.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }
    // Counts accepted connections, including ones closed without a request.
    int connections() const { return connections_; }
    // For a respond function that waits: true once the test is over.
    bool stopping() const { return stop_; }

    // Writes all of `text`.
    static void send_all(int fd, const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
            // send_all then gives up quietly, which the endless and drip-feeding servers depend
            // on.
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms poll bounds how long the loop takes to notice stop_.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            // respond runs only after the head has been stored, so request() already holds it
            // while the answer is sent.
            read_head(fd);
            respond_(fd);
            ::close(fd);
        }
    }
    void read_head(int fd) {
        std::string got;
        char buf[512];
        // Reads until the blank line that ends the head, until 2 s pass without data, or until the
        // peer closes. Bytes that arrive after the blank line in the same read stay in request_.
        while (got.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        std::lock_guard lock(mutex_);
        request_ = got;
    }

    std::function<void(int)> respond_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nobody listens.
inline std::uint16_t closed_port() {
    // Binding port 0 without listening reserves a free port, and closing the socket leaves it
    // unused. A connect there is refused unless another socket takes the port in the meantime.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}
