/*
 * Builds a real App on the test backend for menu tests: build assembles an AppBuilder with an
 * optional Memory and a menu builder, routes every menu event through menus::on_menu_event, and
 * registers window `main` as a listener. Tests must call build, or build(Options), before they
 * touch app, backend, top or events. The App owns the backend, and the fixture keeps only a raw
 * pointer to it. TearDown shuts the core down only when build produced an app.
 */
#pragma once

// A small application on the test backend with the Go and Sessions menus, the
// menus' Memory and their menu-event handler, and a page in window `main`
// that listens to every event the menus send.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "menus/menu_events.h"
#include "menus/menu_layout.h"
#include "menus/sessions_menu.h"
#include "menus/state_apply.h"

namespace menus_test {

// TRY returns the first error from either menu, so no bar is made; on success the bar holds Go
// first, then Sessions.
inline base::Result<host::MenuBar> go_and_sessions(const host::App&) {
    auto go = TRY(menus::build_fixed_menu(menus::fixed_menu("go-menu"), {}));
    auto sessions = TRY(menus::sessions_menu());
    return host::MenuBar::create({go, sessions});
}

class MenusApp : public ::testing::Test {
protected:
    // The defaults give the two-menu bar and a managed Memory; a test sets menu to nullptr to get
    // an app with no menu bar, or memory to false to leave Memory unmanaged.
    struct Options {
        host::MenuBuilder menu = go_and_sessions;
        bool memory = true;
    };

    void build(Options options) {
        // The raw pointer is taken before ownership moves into build, and it stays valid only as
        // long as that App lives.
        auto owned = std::make_unique<host::testing::TestBackend>();
        backend = owned.get();
        host::AppBuilder builder;
        if (options.memory) builder.manage<menus::Memory>(memory);
        if (options.menu) builder.menu(options.menu);
        builder.on_menu_event([this](const host::App& a, const std::string& id) {
            // The update callback only counts in update_clicks, so no update logic runs in these
            // tests.
            menus::on_menu_event(a, id, [this](const host::App&) { ++update_clicks; });
        });
        host::AppConfig config;
        config.product_name = "talvenix";
        config.version = "1.6.1";
        auto built = builder.build(std::move(config), std::move(owned));
        // A failed ASSERT returns from build alone and leaves app empty, which is why TearDown
        // checks app.
        ASSERT_TRUE(built) << built.error().text;
        app = *built;
        backend->pump();
        for (const char* event : {"open-settings", "open-guide", "open-feedback", "app-zoom", "nav-back",
                                  "nav-forward", "open-sessions", "open-session", "session-action"})
            host::CoreAccess::of(*app)->listen("main", event);
    }
    void build() { build(Options{}); }

    void TearDown() override {
        if (app) host::CoreAccess::of(*app)->shutdown();
    }

    std::optional<host::Submenu> top(const std::string& id) const {
        auto bar = app->menu();
        if (!bar) return std::nullopt;
        for (auto& menu : bar->menus())
            if (menu.id() == id) return menu;
        return std::nullopt;
    }

    // "event payload" for each delivered event, in order.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& e : backend->delivered) out.push_back(e.event + " " + e.payload_json);
        return out;
    }

    host::testing::TestBackend* backend = nullptr;
    std::optional<host::App> app;
    // This Memory is created even when options.memory is false, so snapshot stays callable;
    // without management it is just never filled.
    std::shared_ptr<menus::Memory> memory = std::make_shared<menus::Memory>();
    int update_clicks = 0;
};

}  // namespace menus_test
