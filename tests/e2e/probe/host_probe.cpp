// A small program on the host framework and the real GTK backend, for the
// end-to-end tests of the framework itself. Everything it does is chosen by
// environment variables, and everything it sees goes to standard output as
// one line each ("REPORT {...}", "LOAD ...", "MENU ...", ...).
//
//   TALVENIX_PROBE_PAGES  folder whose files become the local pages
//   TALVENIX_PROBE_CAPS   JSON array of capabilities to add at setup:
//                         {"identifier", "local", "remote": [...], "permissions": [...]}
//   TALVENIX_PROBE_URLS   JSON array of pages to visit in turn; a page moves
//                         on by calling "probe.next"; after the last the probe exits 0
//   TALVENIX_PROBE_REFUSE_QUIT  when "1", the termination handler says no
//   TALVENIX_PROBE_START  the local page the window opens on (default index.html)
//
// Commands: probe.report and probe.echo (printed as REPORT / ECHO lines),
// probe.count (printed as COUNT), probe.emit, probe.next, probe.reload (the
// window's Reload action), and probe.later {"ms", "action": "next" | "reload"},
// which does that to the window from another thread once ms have passed,
// whatever the page is doing then.
//
// What the user is shown is printed too: "POPUP a|b|---|c" for a context
// menu as it appears, "DIALOG {...}" for every dialog window (see ui_watch.h).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "host/builder.h"
#include "host/gtk/make_backend.h"
#include "ui_watch.h"

namespace {

using base::json::Value;

void say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The page files stay loaded for the whole run: the asset table points into them.
std::map<std::string, std::string>& page_store() {
    static std::map<std::string, std::string> store;
    return store;
}

std::map<std::string, std::string_view> load_pages(const std::string& folder) {
    std::map<std::string, std::string_view> assets;
    if (folder.empty()) return assets;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        page_store()["/" + entry.path().filename().string()] = bytes.str();
    }
    for (const auto& [key, bytes] : page_store()) assets[key] = bytes;
    return assets;
}

std::vector<std::string> strings(const Value* list) {
    std::vector<std::string> out;
    if (!list || !list->is_array()) return out;
    for (const auto& item : list->items) {
        if (item.is_string()) out.push_back(item.text);
    }
    return out;
}

std::vector<host::Capability> capabilities_from_env() {
    std::vector<host::Capability> caps;
    auto parsed = base::json::parse(env("TALVENIX_PROBE_CAPS").empty() ? "[]" : env("TALVENIX_PROBE_CAPS"));
    if (!parsed || !parsed->is_array()) {
        say("CAPS unreadable");
        return caps;
    }
    for (const auto& item : parsed->items) {
        host::Capability cap;
        if (const auto* id = item.find("identifier"); id && id->is_string()) cap.identifier = id->text;
        if (const auto* local = item.find("local"); local && local->kind == base::json::Kind::Bool) {
            cap.local = local->boolean;
        }
        cap.windows = {"main"};
        cap.remote_origins = strings(item.find("remote"));
        for (const auto& p : strings(item.find("permissions"))) cap.permissions.push_back({p, {}, {}});
        caps.push_back(std::move(cap));
    }
    return caps;
}

host::Permission allow(std::string id, std::string command) {
    return {std::move(id), {std::move(command)}, {}};
}

host::AppConfig probe_config() {
    host::AppConfig config;
    config.product_name = "probe";
    config.version = "9.8.7";
    config.identifier = "app.talvenix.probe";
    config.main_window.title = "probe";
    config.main_window.width = 800;
    config.main_window.height = 600;
    config.main_window.min_width = 400;
    config.main_window.min_height = 300;
    config.main_window.title_hidden = true;
    if (!env("TALVENIX_PROBE_START").empty()) config.main_window.start_page = env("TALVENIX_PROBE_START");
    config.app_permissions = {
        allow("allow-probe-report", "probe.report"),
        allow("allow-probe-next", "probe.next"),
        allow("allow-probe-echo", "probe.echo"),
        allow("allow-probe-emit", "probe.emit"),
        allow("allow-probe-count", "probe.count"),
        allow("allow-probe-reload", "probe.reload"),
        allow("allow-probe-later", "probe.later"),
        // Granted but handled by nobody: the framework answers "not found".
        allow("allow-probe-unhandled", "probe.unhandled"),
    };
    config.assets = load_pages(env("TALVENIX_PROBE_PAGES"));
    return config;
}

class Tour {
public:
    explicit Tour(std::vector<std::string> urls) : urls_(std::move(urls)) {}
    // The next page, or nothing at the end.
    std::optional<std::string> next() {
        std::lock_guard lock(mutex_);
        if (at_ >= urls_.size()) return std::nullopt;
        return urls_[at_++];
    }

private:
    std::mutex mutex_;
    std::vector<std::string> urls_;
    std::size_t at_ = 0;
};

void go_on(const host::App& app, Tour& tour) {
    if (auto url = tour.next()) {
        if (auto w = app.window("main")) (void)w->perform(host::Navigate{*url});
    } else {
        say("DONE");
        app.exit(0);
    }
}

// After `ms`, from a thread of its own: the window may be busy by then.
void later(const host::App& app, const std::shared_ptr<Tour>& tour, const Value& args) {
    const auto* ms = args.find("ms");
    const auto* action = args.find("action");
    const auto delay = std::chrono::milliseconds(ms && ms->kind == base::json::Kind::Int ? ms->int_value : 0);
    const bool reload = action && action->is_string() && action->text == "reload";
    std::thread([app, tour, delay, reload] {
        std::this_thread::sleep_for(delay);
        say(reload ? "LATER reload" : "LATER next");
        if (!reload) {
            go_on(app, *tour);
        } else if (auto w = app.window("main")) {
            (void)w->perform(host::Reload{});
        }
    }).detach();
}

bool handle(const host::App& app, host::Invoke& call, const std::shared_ptr<Tour>& tour) {
    if (call.command == "probe.report") {
        say("REPORT " + base::json::compact(call.args));
        call.responder.resolve(Value::null());
    } else if (call.command == "probe.echo") {
        say("ECHO " + base::json::compact(call.args));
        call.responder.resolve(call.args);
    } else if (call.command == "probe.count") {
        say("COUNT " + base::json::compact(call.args));
        call.responder.resolve(Value::from_int(1));
    } else if (call.command == "probe.emit") {
        const auto* event = call.args.find("event");
        const auto* payload = call.args.find("payload");
        auto sent =
            app.emit(event && event->is_string() ? event->text : "", payload ? *payload : Value::null());
        if (sent) {
            call.responder.resolve(Value::null());
        } else {
            call.responder.reject(sent.error().text);
        }
    } else if (call.command == "probe.reload") {
        call.responder.resolve(Value::null());
        if (auto w = app.window("main")) (void)w->perform(host::Reload{});
    } else if (call.command == "probe.next") {
        call.responder.resolve(Value::null());
        go_on(app, *tour);
    } else if (call.command == "probe.later") {
        call.responder.resolve(Value::null());
        later(app, tour, call.args);
    } else {
        return false;
    }
    return true;
}

base::Result<host::MenuBar> probe_menu(const host::App&) {
    auto pick = host::MenuItem::create("probe-pick", "Pick", true, "CmdOrCtrl+K");
    auto off = host::MenuItem::create("probe-off", "Off", false, "CmdOrCtrl+J");
    auto check = host::CheckItem::create("probe-check", "Check", true, false);
    if (!pick || !off || !check) return base::fail("probe menu items");
    auto file = host::Submenu::create("probe-menu", "Probe", true,
                                      {*pick, *off, *check, host::StandardItem::create(host::Role::Quit)});
    auto window =
        host::Submenu::create("", "Window", true, {host::StandardItem::create(host::Role::CloseWindow)});
    return host::MenuBar::create({file, window});
}

const char* window_event_name(host::WindowEvent::Kind kind) {
    switch (kind) {
        case host::WindowEvent::Kind::CloseRequested:
            return "close-requested";
        case host::WindowEvent::Kind::Destroyed:
            return "destroyed";
        case host::WindowEvent::Kind::PageCrashed:
            return "page-crashed";
        default:
            return nullptr;
    }
}

}  // namespace

int main() {
    auto tour = std::make_shared<Tour>([] {
        auto urls = base::json::parse(env("TALVENIX_PROBE_URLS").empty() ? "[]" : env("TALVENIX_PROBE_URLS"));
        return urls ? strings(&*urls) : std::vector<std::string>{};
    }());

    host::AppBuilder builder;
    builder
        .invoke_handler([tour](const host::App& app, host::Invoke& call) { return handle(app, call, tour); })
        .on_page_load([](const host::Window&, const host::PageLoad& load) {
            say(std::string("LOAD ") +
                (load.kind == host::PageLoad::Kind::Started ? "started " : "finished ") + load.url);
        })
        .menu(probe_menu)
        .on_menu_event([](const host::App& app, const std::string& id) {
            std::string line = "MENU " + id;
            if (auto bar = app.menu(); bar && id == "probe-check") {
                if (auto entry = bar->find(id); entry && std::holds_alternative<host::CheckItem>(*entry)) {
                    line += std::get<host::CheckItem>(*entry).checked() ? " checked" : " unchecked";
                }
            }
            say(line);
        })
        .on_window_event([](const host::App&, const host::Window&, host::WindowEvent& event) {
            if (event.kind == host::WindowEvent::Kind::LoadFailed) say("WINDOW load-failed " + event.url);
            if (const char* name = window_event_name(event.kind)) say(std::string("WINDOW ") + name);
        })
        .setup([tour](const host::App& app) -> base::Result<void> {
            for (auto& cap : capabilities_from_env()) {
                const std::string id = cap.identifier;
                if (auto added = app.add_capability(std::move(cap)); !added) {
                    say("CAPABILITY " + id + " refused: " + added.error().text);
                }
            }
            (void)app.set_termination_handler([] {
                const bool refuse = env("TALVENIX_PROBE_REFUSE_QUIT") == "1";
                say(refuse ? "QUIT refused" : "QUIT allowed");
                return !refuse;
            });
            say("READY");
            if (auto first = tour->next()) {
                if (auto w = app.window("main")) (void)w->perform(host::Navigate{*first});
            }
            return {};
        });

    auto app = builder.build(probe_config(), host::gtk::make_backend());
    if (!app) {
        std::cerr << "probe: " << app.error().text << std::endl;
        return 1;
    }
    probe::watch_ui(say);
    return host::run(*app, [](const host::App&, const host::RunEvent& event) {
        if (event.kind == host::RunEvent::Kind::Exit) say("EXIT " + std::to_string(event.status));
    });
}
