// Every host method that gives a value may be called from any thread: from a
// worker it gives what it gives on the main thread, while the main thread
// keeps running its loop.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "host/testing/test_app.h"
#include "host/window_state.h"
#include "support/temp_dir.h"

namespace host {
namespace {

using testing::TestApp;

// One line per answer, so that a difference shows which part differs.
template <class T, class Show>
std::string shown(const base::Result<T>& r, Show show) {
    // An error is shown by its text, so a worker and the main thread match only when both fail
    // with the same message; a value is written by the caller's show function after an "ok: "
    // prefix.
    if (!r) return "error: " + r.error().text;
    std::ostringstream out;
    show(out, *r);
    return "ok: " + out.str();
}

// Calls that give no value are shown the same way: "ok", or the error's text.
std::string shown(const base::Result<void>& r) { return r ? "ok" : "error: " + r.error().text; }

// Each monitor becomes one line of name, origin, size and scale, e.g. "left 0,0 1920x1080 @1", so
// any differing field breaks the comparison.
void show_monitor(std::ostream& out, const std::optional<Monitor>& m) {
    // An absent monitor prints "none", so an absent answer on one thread and a present one on the
    // other never compare equal.
    if (!m) {
        out << "none";
        return;
    }
    out << m->name << ' ' << m->bounds.x << ',' << m->bounds.y << ' ' << m->bounds.width << 'x'
        << m->bounds.height << " @" << m->scale_factor;
}

// A generic lambda, so one shower serves every answer type that has an operator<<.
auto plain = [](std::ostream& out, const auto& v) { out << v; };

// Shows a menu entry whatever its alternative in the variant, or "none" when find gave nothing.
std::string entry_text(const std::optional<MenuEntry>& entry) {
    if (!entry) return "none";
    return std::visit(
        [](const auto& e) -> std::string {
            // Chosen per alternative at compile time: entries with text show their id, quoted text
            // and enabled state, and the others, such as the separator, show only their id.
            if constexpr (requires { e.text(); }) {
                return e.id() + " \"" + e.text() + "\" " + (e.enabled() ? "enabled" : "disabled");
            } else {
                return e.id();
            }
        },
        *entry);
}

// One question to the app; the name labels the failure message when the two threads disagree.
struct Call {
    const char* name;
    std::function<std::string(const App&)> ask;
};

// Assumes the "main" window exists; the "window" call in the table checks that it does on both
// threads.
Window main_window(const App& app) { return *app.window("main"); }

// A function-local static, built once on first use and shared by every test that walks it.
const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        // App
        {"config", [](const App& a) { return a.config().identifier; }},
        {"local_root_url", [](const App& a) { return a.local_root_url(); }},
        {"window",
         [](const App& a) {
             // Two digits, one per lookup, e.g. "10" when "main" exists and "other" does not.
             return std::to_string(a.window("main").has_value()) +
                    std::to_string(a.window("other").has_value());
         }},
        {"try_state", [](const App& a) { return *a.try_state<std::string>(); }},
        {"manage", [](const App& a) { return std::to_string(a.manage(std::make_shared<std::string>("y"))); }},
        {"menu", [](const App& a) { return std::to_string(a.menu()->menus().size()); }},
        {"emit", [](const App& a) { return shown(a.emit("state-changed", base::json::Value::null())); }},
        {"emit bad name", [](const App& a) { return shown(a.emit("a b", base::json::Value::null())); }},
        {"emit_to gone window",
         [](const App& a) { return shown(a.emit_to("other", "e", base::json::Value::null())); }},
        {"add_capability",
         [](const App& a) {
             return shown(a.add_capability(Capability{"c", "", {"main"}, true, {}, {}}));
         }},
        {"add_capability unknown permission",
         [](const App& a) {
             // The capability names a permission "no-such"; whatever the outcome, both threads
             // must report it identically.
             return shown(a.add_capability(Capability{"c", "", {"main"}, true, {}, {{"no-such", {}, {}}}}));
         }},
        {"open_url", [](const App& a) { return shown(a.open_url("https://talvenix.app/")); }},
        {"network_metered",
         [](const App& a) {
             // An optional bool is shown as one of three words, so an unknown answer never reads
             // as "free".
             return shown(a.network_metered(), [](std::ostream& out, const std::optional<bool>& m) {
                 out << (m ? (*m ? "metered" : "free") : "unknown");
             });
         }},
        {"set_termination_handler",
         [](const App& a) { return shown(a.set_termination_handler([] { return true; })); }},
        // Window
        {"perform", [](const App& a) { return shown(main_window(a).perform(SetTitle{"t"})); }},
        {"url", [](const App& a) { return shown(main_window(a).url(), plain); }},
        {"is_maximized", [](const App& a) { return shown(main_window(a).is_maximized(), plain); }},
        {"is_minimized", [](const App& a) { return shown(main_window(a).is_minimized(), plain); }},
        {"is_fullscreen", [](const App& a) { return shown(main_window(a).is_fullscreen(), plain); }},
        {"is_visible", [](const App& a) { return shown(main_window(a).is_visible(), plain); }},
        {"outer_position",
         [](const App& a) {
             return shown(main_window(a).outer_position(),
                          [](std::ostream& out, const Position& p) { out << p.x << ',' << p.y; });
         }},
        {"outer_size",
         [](const App& a) {
             return shown(main_window(a).outer_size(),
                          [](std::ostream& out, const Size& s) { out << s.width << 'x' << s.height; });
         }},
        {"inner_size",
         [](const App& a) {
             return shown(main_window(a).inner_size(),
                          [](std::ostream& out, const Size& s) { out << s.width << 'x' << s.height; });
         }},
        {"scale_factor", [](const App& a) { return shown(main_window(a).scale_factor(), plain); }},
        {"current_monitor",
         [](const App& a) { return shown(main_window(a).current_monitor(), show_monitor); }},
        {"primary_monitor",
         [](const App& a) { return shown(main_window(a).primary_monitor(), show_monitor); }},
        {"available_monitors",
         [](const App& a) {
             return shown(main_window(a).available_monitors(), [](std::ostream& out, const auto& monitors) {
                 // The comma operator prints the monitor and then its separator, one entry after
                 // another.
                 for (const auto& m : monitors) show_monitor(out, m), out << "; ";
             });
         }},
        // Window state
        {"restore", [](const App& a) { return shown(a.window_state().restore(main_window(a), 7)); }},
        {"record",
         [](const App& a) {
             // The record is optional; "none" stands for a store with no record for "main".
             const auto r = a.window_state().record("main");
             return r ? std::to_string(r->width) + 'x' + std::to_string(r->height) : "none";
         }},
        // Menus
        {"menu find", [](const App& a) { return entry_text(a.menu()->find("reload")); }},
        {"menu find_submenu", [](const App& a) { return a.menu()->find_submenu("view")->text(); }},
        {"submenu items",
         [](const App& a) {
             std::string out;
             for (const auto& e : a.menu()->find_submenu("view")->items()) out += entry_text(e) + "; ";
             return out;
         }},
        {"menu item accelerator",
         [](const App& a) {
             // std::get throws if "reload" is not a MenuItem; SetUp builds it as one, with
             // accelerator "CmdOrCtrl+R".
             return std::get<MenuItem>(*a.menu()->find("reload")).accelerator().value_or("none");
         }},
        {"check item",
         [](const App& a) { return std::to_string(std::get<CheckItem>(*a.menu()->find("dark")).checked()); }},
    };
    return table;
}

struct AnyThread : ::testing::Test {
    // Directory for the window-state store, removed with the fixture.
    test_support::TempDir root{"talvenix-threads"};
    // Optional because the TestApp exists only once SetUp has configured and built it; TearDown
    // destroys it before root goes.
    std::optional<TestApp> t;

    void SetUp() override {
        AppBuilder builder;
        // Tracks "main" in root, with the same 7 that the "restore" call passes.
        builder.window_state({7, {"main"}, root.path()});
        // A managed string, so try_state<std::string> finds one; the table's "manage" call then
        // offers a second.
        builder.manage(std::make_shared<std::string>("x"));
        // TRY returns early if either item fails to be created, making the menu builder itself
        // fail.
        builder.menu([](const App&) -> base::Result<MenuBar> {
            auto reload = TRY(MenuItem::create("reload", "Reload", true, "CmdOrCtrl+R"));
            auto dark = TRY(CheckItem::create("dark", "Dark", true, true));
            return MenuBar::create(
                {Submenu::create("view", "View", true, {reload, dark, Separator::create()})});
        });
        auto built = TestApp::build(builder);
        ASSERT_TRUE(built.has_value());
        t.emplace(std::move(*built));
        t->backend().emit_geometry_events = false;
        // The loop is run before any call is asked, so calls see a running app.
        t->run();
        ASSERT_TRUE(t->app().set_termination_handler([] { return true; }));
    }
    void TearDown() override { t.reset(); }

    // Asked directly, on the thread that owns the loop.
    std::string on_main(const Call& c) { return c.ask(t->app()); }
    // The main thread pumps its loop while the worker waits on it.
    std::string on_worker(const Call& c) {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            answer = c.ask(t->app());
            done = true;
        });
        // Pumping before joining: the worker's call waits for the main thread, so joining first
        // would deadlock. pump_until returns false if done never becomes true.
        const bool finished = t->backend().pump_until([&] { return done.load(); });
        worker.join();
        EXPECT_TRUE(finished) << c.name;
        return answer;
    }
};

// Each call is asked on the main thread first and then on a worker, and the two shown lines must
// be equal.
TEST_F(AnyThread, EveryValueCallAnswersTheSameOnAWorkerAsOnTheMainThread) {
    for (const auto& c : calls()) {
        const std::string main = on_main(c);
        EXPECT_EQ(on_worker(c), main) << c.name;
    }
}

}  // namespace
}  // namespace host
