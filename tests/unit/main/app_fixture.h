#pragma once

// An application on the display-less test backend, with the real compiled-in
// configuration (window `main`, the shell's permission manifest).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "config/app_context.h"
#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "main/commands/ipc.h"

struct HostedApp {
    host::testing::TestBackend* backend = nullptr;
    std::optional<host::App> app;

    HostedApp() = default;
    HostedApp(const HostedApp&) = delete;
    HostedApp& operator=(const HostedApp&) = delete;
    ~HostedApp() {
        if (!app) return;
        // Recorded dialogs keep their parent window, and so the application.
        backend->messages.clear();
        host::CoreAccess::of(*app)->shutdown();
    }

    host::testing::FakeWindow& main() { return backend->window("main"); }
};

inline std::unique_ptr<HostedApp> make_test_app(
    const std::function<void(host::AppBuilder&)>& configure = {},
    host::AppConfig config = config::build_app_context(commands::app_manifest())) {
    auto t = std::make_unique<HostedApp>();
    auto backend = std::make_unique<host::testing::TestBackend>();
    t->backend = backend.get();
    host::AppBuilder builder;
    if (configure) configure(builder);
    auto app = builder.build(std::move(config), std::move(backend));
    if (!app) {
        ADD_FAILURE() << "build: " << app.error().text;
        return t;
    }
    t->app = *app;
    t->backend->pump();
    return t;
}

// Pumps the main loop until `done` holds, also for conditions that no main-loop
// task signals; false after `limit` (which only keeps a broken test from hanging).
inline bool pump_until_true(HostedApp& t, const std::function<bool()>& done,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        t.backend->pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
