/*
 * Fetches the server's activity answer over loopback TCP, bounded in time. query_activity fixes
 * one deadline at its start. connect_within makes a non-blocking connect wait at most the budget,
 * then restores blocking mode. The request is sent under a send time-out, and reads repeat with a
 * receive time-out recomputed from the deadline until the server closes the connection. Each
 * failure becomes a base::Error carrying the OS message.
 */
#include "main/quit_guard/activity_query.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/io.h"

namespace quit_guard {

namespace {

using Clock = std::chrono::steady_clock;

// The read loop ends only at end of stream. A request without keep-alive leaves closing the
// connection to the server once it has answered.
constexpr std::string_view request = "GET /api/activity HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
base::Error os_error(const char* what) {
    return base::Error{std::string(what) + ": " + base::os_message(errno)};
}

timeval to_timeval(std::chrono::microseconds us) {
    // A zero time-out would mean "block forever" to the socket layer.
    if (us.count() < 1) us = std::chrono::microseconds{1};
    // Example: 1,500,000 µs gives {1 s, 500000 µs}.
    return timeval{static_cast<time_t>(us.count() / 1'000'000),
                   static_cast<suseconds_t>(us.count() % 1'000'000)};
}

bool set_timeout(int fd, int option, std::chrono::microseconds us) {
    timeval tv = to_timeval(us);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

base::Result<void> connect_within(int fd, std::uint16_t port, std::chrono::milliseconds limit) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Non-blocking only for the connect, so it can be bounded by poll. The flags are restored
    // afterwards so that send and recv block under their time-outs.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(os_error("fcntl"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(os_error("connect"));
        auto deadline = Clock::now() + limit;
        for (;;) {
            // The deadline is fixed before the loop, so a poll retried after EINTR waits only for
            // the time left. Less than 1 ms truncates to 0, which counts as timed out.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return base::fail("connect: timed out");
            pollfd p{fd, POLLOUT, 0};
            int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(os_error("poll"));
            if (n == 0) return base::fail("connect: timed out");
            break;
        }
        // A socket becomes writable whether the connect succeeded or failed; SO_ERROR tells which,
        // for example a refusal when no server listens on the port.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return std::unexpected(os_error("getsockopt"));
        if (err != 0) return base::fail("connect: " + base::os_message(err));
    }
    if (::fcntl(fd, F_SETFL, flags) < 0) return std::unexpected(os_error("fcntl"));
    return {};
}

}  // namespace

base::Result<std::string> query_activity(std::uint16_t port, std::chrono::milliseconds budget) {
    auto deadline = Clock::now() + budget;

    base::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return std::unexpected(os_error("socket"));
    TRY(connect_within(sock.get(), port, budget));

    if (!set_timeout(sock.get(), SO_SNDTIMEO, budget)) return std::unexpected(os_error("setsockopt"));
    std::string_view rest = request;
    while (!rest.empty()) {
        // send may write only part of the request, so the loop drops what was sent. MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of SIGPIPE.
        ssize_t n = ::send(sock.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error("write"));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }

    std::string answer;
    char buffer[4096];
    for (;;) {
        // Recomputed on each pass so that all reads together stay within the deadline. Example:
        // with a 1500 ms budget and a 200 ms connect, the first recv waits at most about 1300 ms.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return base::fail("read: timed out");
        if (!set_timeout(sock.get(), SO_RCVTIMEO, left)) return std::unexpected(os_error("setsockopt"));
        ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error("read"));
        if (n == 0) break;
        // Checked before appending, so answer never grows past the limit; an answer of exactly the
        // limit is accepted.
        if (answer.size() + static_cast<std::size_t>(n) > activity_answer_limit)
            return base::fail("answer larger than its limit");
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

}  // namespace quit_guard
