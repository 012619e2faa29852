/*
 * Builds an application on a fresh TestBackend and shuts its core down when the TestApp is
 * destroyed.
 */
#include "host/testing/test_app.h"

#include "host/core.h"

namespace host::testing {

namespace {
constexpr std::string_view index_page = "<!doctype html><title>test</title>";
}

AppConfig test_config() {
    AppConfig c;
    c.product_name = "talvenix";
    c.version = "1.6.1";
    c.identifier = "app.talvenix.test";
    c.description = "test application";
    c.main_window.label = "main";
    c.main_window.title = "talvenix";
    c.main_window.width = 1440;
    c.main_window.height = 900;
    c.assets = {{"/index.html", index_page}};
    return c;
}

base::Result<TestApp> TestApp::build(AppBuilder& builder, AppConfig config) {
    auto backend = std::make_unique<TestBackend>();
    // The pointer is taken before the unique_ptr moves into the builder, so backend() can still
    // reach the backend afterwards.
    auto* raw = backend.get();
    return TestApp(TRY(builder.build(std::move(config), std::move(backend))), raw);
}

TestApp::~TestApp() {
    // Shutdown runs only when the app still has a core, which breaks the cycle of handlers holding
    // App handles.
    if (CoreAccess::of(app_)) CoreAccess::of(app_)->shutdown();
}

int TestApp::run(RunEventHandler on_run_event) const { return host::run(app_, std::move(on_run_event)); }

}  // namespace host::testing
