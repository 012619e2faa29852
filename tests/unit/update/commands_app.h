#pragma once

// The updater on the test backend: an application with `Updates` of chosen
// facts, the check-updates menu item handed over, and window `main`'s page
// listening to the updater's two events.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_app.h"
#include "host/testing/test_backend.h"
#include "update/updates.h"

namespace update_test {

// Updater settings with one endpoint and signed versions required; an empty
// pubkey leaves the key as given.
inline update::Config config_with(const std::string& endpoint, const std::string& pubkey,
                                  const std::string& ca_file = "") {
    update::Config config;
    config.endpoints = {endpoint};
    config.pubkey = pubkey;
    config.require_signed_version = true;
    if (!ca_file.empty()) config.ca_file = ca_file;
    return config;
}

// An endpoint that refuses connections at once: a check started against it
// ends quickly as a failed check.
inline constexpr const char* refusing_endpoint = "https://127.0.0.1:1/releases/latest.json";

class UpdateApp {
public:
    UpdateApp(update::Updates::Facts facts, update::Config updater) {
        updates = update::Updates::with_facts(std::move(facts), std::move(updater));
        host::AppBuilder builder;
        builder.manage<update::Updates>(updates);
        auto built = host::testing::TestApp::build(builder, host::testing::test_config());
        if (!built) {
            ADD_FAILURE() << built.error().text;
            return;
        }
        test.emplace(std::move(*built));
        backend().pump();
        listen();
        auto made = host::MenuItem::create("check-updates", "Check for Updates\u2026", true);
        item = *made;
        updates->set_menu_item(*item);
    }

    // A recorded dialog's parent is a Window handle, which holds the core
    // that holds the record: drop the records so the application can go.
    ~UpdateApp() {
        if (test) test->backend().messages.clear();
    }
    UpdateApp(const UpdateApp&) = delete;
    UpdateApp& operator=(const UpdateApp&) = delete;

    const host::App& app() const { return test->app(); }
    host::testing::TestBackend& backend() const { return test->backend(); }
    host::testing::FakeWindow& main() const { return backend().window("main"); }

    // The page in window `main` listens again (a navigation drops listeners).
    void listen() const {
        host::CoreAccess::of(app())->listen("main", "update-state");
        host::CoreAccess::of(app())->listen("main", "update-ready");
    }

    std::vector<std::string> payloads(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : backend().delivered)
            if (e.event == event) out.push_back(e.payload_json);
        return out;
    }

    // Runs `body` on another thread while this (main) thread serves the loop,
    // as the shell's worker threads run against the main loop.
    void off_main(const std::function<void()>& body) const {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            body();
            done = true;
        });
        const bool finished = pump_until([&] { return done.load(); });
        worker.join();
        backend().pump();
        EXPECT_TRUE(finished);
    }

    // Pumps until `done` holds, also when what makes it hold posts nothing
    // to the loop; false after `limit`, which only keeps a broken test from
    // hanging.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            backend().pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Pumps until the running cycle has settled (Idle or Ready).
    bool settle_cycle() const {
        return pump_until([this] {
            auto state = updates->lock();
            return state->phase.is(update::Phase::Kind::Idle) || state->phase.is(update::Phase::Kind::Ready);
        });
    }

    std::shared_ptr<update::Updates> updates;
    std::optional<host::MenuItem> item;
    std::optional<host::testing::TestApp> test;
};

inline update::Updates::Facts installable_at(const std::filesystem::path& bundle) {
    return update::Updates::Facts{bundle, true, false};
}

}  // namespace update_test
