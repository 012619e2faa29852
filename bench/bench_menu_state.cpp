// The shell's own work for a menu state, without the web view and without
// GTK: reading the state from its JSON text, storing and applying it, and the
// sync that follows, on the test backend, whose widgets cost nothing. What
// menu_update_bench.py measures beyond this is the page's IPC and GTK.
// Then the sync alone, in place as shipped and, to compare with, rebuilt in
// full (menu_full_rebuild.h), on widgets of their own for the same states.

#include <cstdio>
#include <memory>
#include <string>

#include "base/json.h"
#include "bench_stats.h"
#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "menu_full_rebuild.h"
#include "menus/menu_bar.h"
#include "menus/state_apply.h"
#include "update/updates.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string state_json(int sessions, int round) {
    const int list = round % 2;
    std::string text =
        "{\"canBack\":" + std::string(list ? "false" : "true") +
        ",\"canForward\":false,\"openId\":" + std::to_string(list * 1000000 + round % sessions + 1) +
        ",\"sessions\":[";
    for (int i = 0; i < sessions; ++i) {
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(list * 1000000 + i + 1) +
                ",\"name\":\"Session " + std::to_string(i) + " of list " + std::to_string(list) + ", round " +
                std::to_string(round) + "\"}";
    }
    return text + "]}";
}

struct Shell {
    host::testing::TestBackend* backend = nullptr;
    std::optional<host::App> app;

    Shell() {
        auto owned = std::make_unique<host::testing::TestBackend>();
        backend = owned.get();
        host::AppBuilder builder;
        builder.manage<update::Updates>(update::Updates::with_facts({}));
        builder.manage<menus::Memory>(std::make_shared<menus::Memory>());
        builder.menu(menus::build_menu);
        host::AppConfig config;
        config.product_name = "talvenix";
        config.version = "1.6.1";
        app = *builder.build(std::move(config), std::move(owned));
        backend->pump();
    }
    ~Shell() { host::CoreAccess::of(*app)->shutdown(); }
};

// One case: states read from text, applied, then synced.
void run(const char* what, int sessions, bool identical, double limit_ms) {
    Shell shell;
    std::vector<std::chrono::nanoseconds> samples;
    for (int round = 0; round < 43; ++round) {
        const std::string text = state_json(sessions, identical ? 0 : round);
        const auto start = Clock::now();
        auto value = base::json::parse(text);
        auto state = menus::read_menu_state(*value);
        (void)menus::set_menu_state(*shell.app, std::move(*state));
        shell.backend->pump();
        if (round >= 3) samples.push_back(Clock::now() - start);
    }
    report(what, samples, limit_ms);
}

// The sync alone for each state: the shipped one that changes what differs,
// and the full rebuild, each on widgets of its own.
void compare_syncs(const char* what, int sessions, bool identical) {
    Shell shell;
    host::testing::FakeMenuWidgets in_place_widgets;
    host::testing::FakeMenuWidgets rebuilt_widgets;
    host::MenuSync in_place(in_place_widgets);
    FullRebuild rebuilt(rebuilt_widgets);
    std::vector<std::chrono::nanoseconds> in_place_samples;
    std::vector<std::chrono::nanoseconds> rebuilt_samples;
    for (int round = 0; round < 43; ++round) {
        auto value = base::json::parse(state_json(sessions, identical ? 0 : round));
        (void)menus::set_menu_state(*shell.app, std::move(*menus::read_menu_state(*value)));
        shell.backend->pump();
        const auto bar = *shell.app->menu();
        const auto start = Clock::now();
        in_place.sync(bar);
        const auto middle = Clock::now();
        rebuilt.show(bar);
        const auto end = Clock::now();
        if (round < 3) continue;
        in_place_samples.push_back(middle - start);
        rebuilt_samples.push_back(end - middle);
    }
    report((std::string(what) + ", sync in place").c_str(), in_place_samples, 30.0);
    report((std::string(what) + ", full rebuild (reference)").c_str(), rebuilt_samples, std::nullopt);
}

}  // namespace

int main() {
    run("200 sessions", 200, false, 5.0);
    run("2,000 sessions", 2000, false, 30.0);
    run("identical, 200 sessions", 200, true, 1.0);
    run("identical, 2,000 sessions", 2000, true, 30.0);
    compare_syncs("200 sessions", 200, false);
    compare_syncs("2,000 sessions", 2000, false);
    compare_syncs("identical, 200 sessions", 200, true);
    return 0;
}
