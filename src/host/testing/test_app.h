#pragma once

// Builds an application on the test backend and frees it afterwards (the
// core's handlers often hold App handles, which would otherwise keep it alive).

#include <memory>

#include "host/builder.h"
#include "host/testing/test_backend.h"

namespace host::testing {

// A small configuration: product "talvenix" 1.6.1, identifier
// "app.talvenix.test", window `main` (1440 x 900) on "index.html", one asset
// "/index.html", no app permissions.
AppConfig test_config();

class TestApp {
public:
    // Builds with a fresh TestBackend. The window's start page load is queued:
    // pump() (or run()) to deliver it.
    static base::Result<TestApp> build(AppBuilder& builder, AppConfig config = test_config());

    TestApp(TestApp&&) noexcept = default;
    TestApp& operator=(TestApp&&) = delete;
    ~TestApp();

    const App& app() const { return app_; }
    TestBackend& backend() const { return *backend_; }
    // host::run: ready (setup hook, Ready), then pumps until idle. The exit
    // status, or -1 while the application has not exited.
    int run(RunEventHandler on_run_event = {}) const;

private:
    TestApp(App app, TestBackend* backend) : app_(std::move(app)), backend_(backend) {}
    App app_;
    TestBackend* backend_;
};

}  // namespace host::testing
