/*
 * Exercises quit_guard::query_activity against a real loopback ActivityServer. It checks the exact
 * bytes of the request it sends, that it reads the answer until the peer closes, that it enforces
 * activity_answer_limit, that it fails on a closed port, and that its time budget bounds the whole
 * query even against a server that hangs or trickles bytes. Each test builds its own server, whose
 * destructor sets stopping(), so that respond functions that wait return and the serving thread
 * can be joined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "main/quit_guard/activity_query.h"
#include "socket_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(ActivityQuery, SendsTheExactRequestAndCollectsTheAnswerUntilClose) {
    // Larger than one 4096-byte read, in pieces, with no length header.
    std::string body = R"({"stopping":[],"pad":")" + std::string(10000, 'x') + "\"}";
    std::string answer = "HTTP/1.0 200 OK\r\n\r\n" + body;
    ActivityServer server([&](int fd) {
        // Splitting the answer after seven bytes, in the middle of the status line, with a 20 ms
        // gap, makes the client put the answer together from separate reads.
        ActivityServer::send_all(fd, answer.substr(0, 7));
        std::this_thread::sleep_for(20ms);
        ActivityServer::send_all(fd, answer.substr(7));
    });
    auto got = quit_guard::query_activity(server.port());
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, answer);
    // The request is HTTP/1.0 with only a Host header, so the server's close marks the end of the
    // answer. 28 + 17 + 2 bytes give the 47 checked below, which proves nothing follows the blank
    // line.
    EXPECT_EQ(server.request(), "GET /api/activity HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(server.request().size(), 47u);
}

// An answer is read up to its limit and no further: an endless one neither
// grows the shell nor holds the quit until the deadline, and an oversized
// one counts as unreadable, whatever it says.
TEST(ActivityQuery, AnAnswerBeyondItsLimitIsUnreadable) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string busy = R"({"stopping":[{"kind":"exporting","session":null}],"pad":")";
    // padded(size) yields exactly `size` bytes: the busy prefix, spaces, then the closing quote
    // and brace (2 bytes). So head + padded(limit - head.size()) is exactly activity_answer_limit
    // long. `size` must be at least busy.size() + 2.
    const auto padded = [&](std::size_t size) {
        return busy + std::string(size - busy.size() - 2, ' ') + "\"}";
    };
    struct Case {
        const char* name;
        std::string answer;  // empty: endless
        bool read;
    };
    // The cases sit at the limit, one byte past it, far past it, and on an endless answer. Every
    // case but the first must fail with the limit error, even though the body names busy work.
    const Case cases[] = {
        {"at the limit", head + padded(quit_guard::activity_answer_limit - head.size()), true},
        {"one byte beyond", head + padded(quit_guard::activity_answer_limit - head.size() + 1), false},
        {"twenty megabytes", head + padded(20 * 1024 * 1024), false},
        {"endless", "", false},
    };
    for (const auto& c : cases) {
        ActivityServer server([&](int fd) {
            if (!c.answer.empty()) return ActivityServer::send_all(fd, c.answer);
            ActivityServer::send_all(fd, head);
            const std::string chunk(64 * 1024, ' ');
            // The endless case streams 64 KiB chunks until teardown sets stopping() or the client
            // closes and send fails. The query can only end on the size limit, not on a close.
            while (!server.stopping() && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        auto got = quit_guard::query_activity(server.port());
        if (c.read) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text;
            // An answer exactly at the limit comes back whole.
            EXPECT_EQ(got->size(), quit_guard::activity_answer_limit) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().text, "answer larger than its limit") << c.name;
        }
    }
}

TEST(ActivityQuery, FailsWhenNobodyListens) {
    // closed_port yields a loopback port with no listener, so the connect is refused.
    auto got = quit_guard::query_activity(closed_port());
    EXPECT_FALSE(got.has_value());
}

TEST(ActivityQuery, GivesUpAtTheDeadlineWhenTheServerNeverAnswers) {
    // The server accepts and never writes, holding the connection until teardown, so only the 300
    // ms budget can end the query.
    ActivityServer server([&](int) {
        while (!server.stopping()) std::this_thread::sleep_for(10ms);
    });
    auto start = std::chrono::steady_clock::now();
    auto got = quit_guard::query_activity(server.port(), 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got.has_value());
    // Bounded by the budget rather than by the server.
    EXPECT_GE(took, 300ms);
    // Ten times the budget leaves room for a slow machine, yet still fails if the query waited for
    // the server's own close.
    EXPECT_LT(took, 300ms * 10);
}

TEST(ActivityQuery, ADripFeedingServerCannotStretchTheDeadline) {
    ActivityServer server([&](int fd) {
        // One byte every 20 ms for up to 4 s keeps each single read short. A timeout per read
        // alone would let the query run far past the 300 ms budget.
        for (int i = 0; i < 200 && !server.stopping(); ++i) {
            ActivityServer::send_all(fd, "x");
            std::this_thread::sleep_for(20ms);
        }
    });
    auto start = std::chrono::steady_clock::now();
    auto got = quit_guard::query_activity(server.port(), 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got.has_value()) << "each read is bounded by what is left of the budget";
    EXPECT_LT(took, 300ms * 10);
}

}  // namespace
