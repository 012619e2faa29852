// Events: the names pages may listen to, and answers to IPC calls (exactly one
// per call, whichever thread gives it).

#include "host/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace host {
namespace {

using base::json::Value;

TEST(ValidEventName, AcceptsOnlyTheCharactersPagesMayListenTo) {
    for (const char* ok : {"nav-back", "update-state", "a/b:c_d", "X9"})
        EXPECT_TRUE(valid_event_name(ok)) << ok;
    for (const char* bad : {"", "nav back", "nav.back", "é", "a\n"})
        EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(Responder, TheFirstAnswerIsSentAndLaterOnesAreIgnored) {
    std::vector<std::string> sent;
    Responder r([&](bool ok, const Value& v, const std::string& e) {
        sent.push_back(ok ? base::json::compact(v) : "error " + e);
    });
    EXPECT_FALSE(r.answered());
    const Responder copy = r;  // a copy answers the same call
    copy.reject("no");
    EXPECT_TRUE(r.answered());
    r.resolve(Value::from_int(1));
    copy.reject("again");
    EXPECT_EQ(sent, std::vector<std::string>{"error no"});
}

TEST(Responder, AnAnswerGivenFromInsideTheSendIsIgnored) {
    int sends = 0;
    std::optional<Responder> r;
    r.emplace([&](bool, const Value&, const std::string&) {
        ++sends;
        r->resolve(Value::null());
    });
    r->reject("first");
    EXPECT_EQ(sends, 1);
}

// Two threads answer each call at the same moment: one answer goes out, never
// two, and the send function is never run and replaced at once.
TEST(Responder, TwoThreadsAnsweringAtOnceSendOneAnswer) {
    constexpr int calls = 20000;
    std::atomic<int> sends{0};
    std::vector<Responder> responders;
    responders.reserve(calls);
    for (int i = 0; i < calls; ++i)
        responders.emplace_back([&sends](bool, const Value&, const std::string&) { ++sends; });

    std::barrier start(2);
    auto answer_all = [&](bool resolve) {
        for (const auto& r : responders) {
            start.arrive_and_wait();
            if (resolve) {
                r.resolve(Value::null());
            } else {
                r.reject("late");
            }
        }
    };
    std::thread a(answer_all, true);
    std::thread b(answer_all, false);
    a.join();
    b.join();
    EXPECT_EQ(sends.load(), calls);
    for (const auto& r : responders) EXPECT_TRUE(r.answered());
}

}  // namespace
}  // namespace host
