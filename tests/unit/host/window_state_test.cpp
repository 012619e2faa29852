/*
 * Checks the window-state store: its strict JSON reader and fixed-format writer for window
 * records, how restore places a window from a saved record against the test backend's monitors,
 * how moves, resizes, close requests and exit update and save the record, and where the store's
 * directory is found. The Store fixture builds a TestApp over a throwaway directory; a test plants
 * the file before build(), since the store reads it when built, then calls restore() once and
 * drives window events or an exit. Results are read from the backend's recorded window calls, from
 * store().record, or from the saved file.
 */
#include "host/window_state.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "host/testing/test_app.h"
#include "support/forked.h"
#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

// A record in object form with all ten keys, reused below as the saved geometry that restores
// read.
constexpr const char* full_record =
    R"({"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";

// Both object and ten-value array forms are read; an unknown extra key is accepted, but a missing
// or duplicated key, a negative width, a fractional number, an x beyond the 32-bit signed range
// (3000000000), a non-bool flag or a nine-value array all refuse the whole file.
TEST(WindowRecordsReading, StrictAboutEveryKey) {
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {"{}", true},
        {R"({"main":[1200,800,100,50,10,20,false,true,true,false]})", true},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false,"extra":1}})",
         true},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true}})",
         false},
        {R"({"main":{"width":1200,"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         false},
        {R"({"main":{"width":-1,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         false},
        {R"({"main":{"width":1200.0,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         false},
        {R"({"main":{"width":1200,"height":800,"x":3000000000,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         false},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":0,"visible":true,"decorated":true,"fullscreen":false}})",
         false},
        {R"({"main":[1200,800,100,50,10,20,false,true,true]})", false},
        {"[]", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_records(c.text).has_value(), c.readable) << c.text;

    // The object form fills the fields in declared order: width, height, x, y, prev_x, prev_y,
    // then the four flags.
    auto read = parse_window_records(std::string(R"({"main":)") + full_record + "}");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at("main"), (WindowRecord{1200, 800, 100, 50, 10, 20, false, true, true, false}));
}

TEST(WindowRecordsWriting, TwoSpaceIndentDeclaredOrderNoFinalNewlineAndReadsBack) {
    // The negative x (-3) shows that positions are written signed.
    const WindowRecords records = {{"main", WindowRecord{1, 2, -3, 4, 5, 6, true, true, false, false}}};
    const std::string text = write_window_records(records);
    // Exact text: two-space indent, keys in field order, and no newline after the closing brace.
    EXPECT_EQ(text,
              "{\n  \"main\": {\n    \"width\": 1,\n    \"height\": 2,\n    \"x\": -3,\n    \"y\": 4,\n"
              "    \"prev_x\": 5,\n    \"prev_y\": 6,\n    \"maximized\": true,\n    \"visible\": true,\n"
              "    \"decorated\": false,\n    \"fullscreen\": false\n  }\n}");
    // The written text must parse back to an equal map.
    EXPECT_EQ(parse_window_records(text), records);
}

// An app whose store lives in a throwaway directory.
struct Store : ::testing::Test {
    test_support::TempDir root{"talvenix-window-state"};
    // Not created here: the store makes its folder when it first saves.
    fs::path dir = root / "store";
    std::optional<TestApp> t;

    void TearDown() override { t.reset(); }
    // Plants the store's file, creating the folder the store would otherwise make on its first
    // save.
    void write(const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(dir / ".window-state.json") << text;
    }
    // Gives an empty string when the file is missing.
    std::string read() {
        std::ifstream in(dir / ".window-state.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds the app over dir; call write first, since the file is read here, before restore.
    void build() {
        AppBuilder builder;
        builder.window_state({7, {"main"}, dir});
        auto built = TestApp::build(builder);
        ASSERT_TRUE(built.has_value());
        t.emplace(std::move(*built));
        t->backend().emit_geometry_events = false;
    }
    testing::TestBackend& backend() { return t->backend(); }
    WindowStateStore& store() { return t->app().window_state(); }
    // Uses the same 7 as the builder's window_state.
    base::Result<void> restore() { return store().restore(*t->app().window("main"), 7); }
};

// With no file, restore issues no window calls and records the window as it stands: the backend's
// 1440x900 at the set position, with prev_x and prev_y 0.
TEST_F(Store, FirstLaunchRecordsTheWindowWithoutMovingIt) {
    build();
    backend().window("main").position = {30, 40};
    ASSERT_TRUE(restore());
    EXPECT_TRUE(backend().window("main").calls.empty());
    EXPECT_EQ(store().record("main"), (WindowRecord{1440, 900, 30, 40, 0, 0, false, true, true, false}));
}

TEST_F(Store, SavedGeometryIsRestoredOnAMonitorThatHoldsACorner) {
    write(std::string(R"({"main":)") + full_record + "}");
    build();
    ASSERT_TRUE(restore());
    const auto& w = backend().window("main");
    EXPECT_EQ(w.position, (Position{100, 50}));
    EXPECT_EQ(w.inner, (Size{1200, 800}));
    EXPECT_FALSE(w.maximized);
}

// The point 5000,5000 lies on no monitor, so the position stays where the system put it (7,8)
// while the saved size is still applied.
TEST_F(Store, APositionOffEveryMonitorIsLeftToTheSystem) {
    write(R"({"main":[1200,800,5000,5000,0,0,false,true,true,false]})");
    build();
    backend().window("main").position = {7, 8};
    ASSERT_TRUE(restore());
    EXPECT_EQ(backend().window("main").position, (Position{7, 8}));
    EXPECT_EQ(backend().window("main").inner, (Size{1200, 800}));
}

// For a maximized record the window is placed at prev_x,prev_y (60,70), not x,y (0,0), sized, and
// only then maximized, in exactly that call order.
TEST_F(Store, AMaximizedRecordIsPlacedAtItsPreviousPositionThenMaximized) {
    write(R"({"main":[1200,800,0,0,60,70,true,true,true,false]})");
    build();
    ASSERT_TRUE(restore());
    const auto& w = backend().window("main");
    EXPECT_EQ(w.position, (Position{60, 70}));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_outer_position", "set_inner_size", "maximize"}));
    EXPECT_TRUE(w.maximized);
}

// A restore from a worker waits for the main thread at each question to the
// window; meanwhile the main thread updates the store as the window closes or
// the application exits. Run in a child with an alarm, so that a deadlock
// fails the test instead of hanging it.
TEST_F(Store, ARestoreFromAWorkerNeverBlocksTheMainThread) {
    // A saved record gives restore work that questions the window, so the worker blocks on the
    // main thread mid-restore.
    write(std::string(R"({"main":)") + full_record + "}");
    const struct {
        const char* name;
        std::function<void(Store&)> act;
    } cases[] = {
        {"close request", [](Store& s) { EXPECT_TRUE(s.backend().request_close("main")); }},
        {"exit", [](Store& s) { s.t->app().exit(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a forked child; alarm(10) kills a child that deadlocks, failing the
        // case instead of hanging the run.
        test_support::run_forked([&] {
            ::alarm(10);
            build();
            backend().pump();
            const Window main = *t->app().window("main");
            std::atomic<bool> done{false};
            std::thread worker([&] {
                (void)store().restore(main, 7);
                done = true;
            });
            // The worker now waits for the main thread, in the middle of its restore.
            EXPECT_TRUE(backend().wait_for_task());
            c.act(*this);
            // The worker must finish, and the app must end with status 0.
            EXPECT_TRUE(backend().pump_until([&] { return done.load(); }));
            worker.join();
            EXPECT_EQ(backend().ended_with(), 0);
        });
    }
}

TEST_F(Store, AnUnreadableFileCountsAsNone) {
    // A nine-value array is unreadable, so restore treats the file as absent and moves nothing.
    write(R"({"main":[1200,800,100,50,10,20,false,true,true]})");
    build();
    ASSERT_TRUE(restore());
    EXPECT_TRUE(backend().window("main").calls.empty());
}

TEST_F(Store, AWindowErrorEndsTheRestore) {
    write(std::string(R"({"main":)") + full_record + "}");
    build();
    // Makes the backend's window calls fail; restore returns that error with its text unchanged.
    backend().window("main").fail_with = "window gone";
    auto r = restore();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "window gone");
}

TEST_F(Store, MovesAndResizesFollowTheWindowButNotWhileMinimizedOrMaximized) {
    build();
    ASSERT_TRUE(restore());
    auto send = [&](WindowEvent::Kind kind, Position p, Size s) {
        WindowEvent e;
        e.kind = kind;
        e.position = p;
        e.size = s;
        backend().send_window_event("main", e);
    };
    // Recorded: the move to 200,100 and then the resize to 1000x700.
    send(WindowEvent::Kind::Moved, {200, 100}, {});
    send(WindowEvent::Kind::Resized, {}, {1000, 700});
    // While maximized, the 1920x1080 resize is ignored; while minimized, the move to -32000,-32000
    // is too. prev_x and prev_y stay 0.
    backend().window("main").maximized = true;
    send(WindowEvent::Kind::Resized, {}, {1920, 1080});
    backend().window("main").minimized = true;
    send(WindowEvent::Kind::Moved, {-32000, -32000}, {});
    const auto r = *store().record("main");
    EXPECT_EQ((Position{r.x, r.y}), (Position{200, 100}));
    EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{0, 0}));
    EXPECT_EQ((Size{r.width, r.height}), (Size{1000, 700}));
}

// Full screen is no placement of the user's: what comes in while in it (the
// screen's rectangle) never replaces the geometry from before, neither as it
// happens nor when a close request or the exit reads the window.
TEST_F(Store, FullScreenLeavesTheGeometryFromBeforeIt) {
    build();
    auto& w = backend().window("main");
    // Set before restore, so the first-launch record holds 555,345 at 1450x910.
    w.position = {555, 345};
    w.inner = {1450, 910};
    ASSERT_TRUE(restore());
    w.fullscreen = true;
    w.position = {0, 0};
    w.inner = {1920, 1080};
    WindowEvent moved;
    moved.kind = WindowEvent::Kind::Moved;
    WindowEvent resized;
    resized.kind = WindowEvent::Kind::Resized;
    resized.size = w.inner;
    WindowEvent close;
    close.kind = WindowEvent::Kind::CloseRequested;
    // Move, resize and close request all arrive while the window reports fullscreen at 0,0 with
    // 1920x1080.
    for (const auto& e : {moved, resized, close}) backend().send_window_event("main", e);
    const WindowRecord before{1450, 910, 555, 345, 0, 0, false, true, true, false};
    EXPECT_EQ(store().record("main"), before);
    // The exit writes the file, which must still hold the pre-fullscreen geometry.
    t->run();
    t->app().exit(0);
    EXPECT_EQ(parse_window_records(read())->at("main"), before);
}

TEST_F(Store, ExitWritesTheFileAtomicallyAndItReadsBack) {
    build();
    ASSERT_TRUE(restore());
    backend().window("main").position = {11, 22};
    backend().window("main").inner = {1300, 850};
    t->run();
    // Exit saves the window's current geometry (11,22 at 1300x850), read from the window rather
    // than from events.
    t->app().exit(0);
    const auto text = read();
    auto records = parse_window_records(text);
    ASSERT_TRUE(records.has_value()) << text;
    EXPECT_EQ(records->at("main"), (WindowRecord{1300, 850, 11, 22, 0, 0, false, true, true, false}));
    EXPECT_FALSE(text.ends_with('\n'));
    // Nothing but the file itself is left in the directory.
    std::vector<std::string> names;
    // Only the file is left, so the save's temporary was renamed or removed.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

TEST_F(Store, ACloseRequestUpdatesTheRecordEvenWhenRefused) {
    build();
    ASSERT_TRUE(restore());
    backend().window("main").position = {300, 200};
    WindowEvent e;
    e.kind = WindowEvent::Kind::CloseRequested;
    backend().send_window_event("main", e);
    // The record follows the window's position at the close request itself.
    EXPECT_EQ(store().record("main")->x, 300);
}

// The file is read on the main thread before the window exists.
TEST_F(Store, AnythingButASmallRegularFileIsUnreadableAndNeverHangsOrFloods) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const std::string record = std::string(R"({"main":)") + full_record + "}";
    // A fifo would block the read, a link to /dev/zero never ends, and a valid record padded with
    // 1 MiB of spaces is too large; each must count as unreadable.
    const Case cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"link_to_dev_zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"over_1_MiB",
         [&](const fs::path& f) { std::ofstream(f) << record << std::string(1024 * 1024, ' '); }},
    };
    for (const auto& c : cases) {
        // The folder is rebuilt and the app reset for each case, so no case sees another's file or
        // store.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.plant(dir / ".window-state.json");
        build();
        ASSERT_TRUE(restore()) << c.name;
        EXPECT_TRUE(backend().window("main").calls.empty()) << c.name << ": restored from an unreadable file";
        t.reset();
    }
}

TEST_F(Store, ASavedSizeBeyondTheIntegerRangeAsksForTheLargestMonitor) {
    // Width or height of 2147483648 or more exceeds int; either way the window gets the largest
    // monitor's full size, 2560x1440 from its bounds rather than its 1400 height.
    for (const char* size : {"2147483648,4294967295", "4294967295,2147483648"}) {
        write(std::string(R"({"main":[)") + size + ",100,50,0,0,false,true,true,false]}");
        build();
        backend().set_monitors({Monitor{"small", {0, 0, 1280, 720}, {0, 0, 1280, 690}, 1.0},
                                Monitor{"large", {1280, 0, 2560, 1440}, {1280, 0, 2560, 1400}, 1.0}});
        ASSERT_TRUE(restore());
        EXPECT_EQ(backend().window("main").inner, (Size{2560, 1440})) << size;
        t.reset();
    }
}

TEST_F(Store, ASaveRemovesTemporariesThatKilledSavesLeftBehind) {
    // The pid of a process that has ended.
    const pid_t gone = ::fork();
    // The child exits at once and waitpid reaps it, so its pid names a process that has ended.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    fs::create_directories(dir);
    const std::string stale = ".window-state.json.tmp-" + std::to_string(gone) + "-0";
    // The temporary name is the file name, ".tmp-", a pid and a counter; a file named with a
    // running pid is kept.
    const std::string running = ".window-state.json.tmp-1-0";  // pid 1 always runs
    std::ofstream(dir / stale) << "half";
    std::ofstream(dir / running) << "in progress";
    std::ofstream(dir / "unrelated.tmp-5-0") << "x";
    build();
    ASSERT_TRUE(restore());
    t->run();
    t->app().exit(0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // After the exit's save, only the stale temporary is gone: the file, the running one and the
    // unrelated name remain.
    EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", running, "unrelated.tmp-5-0"}));
}

TEST(StoreLocation, WithoutHomeTheAccountsHomeAndNeverTheCurrentFolder) {
    const char* old_home = std::getenv("HOME");
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_home = old_home ? old_home : "", saved_xdg = old_xdg ? old_xdg : "";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir);
    const fs::path expected = fs::path(account->pw_dir) / ".config" / "app.talvenix";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With HOME and XDG_CONFIG_HOME unset, the account's home from the password database gives
    // ~/.config/app.talvenix.
    EXPECT_EQ(WindowStateStore::default_directory("app.talvenix"), expected);
    ::setenv("HOME", "", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // An empty HOME and a relative XDG_CONFIG_HOME are both ignored, giving the same account-based
    // path.
    EXPECT_EQ(WindowStateStore::default_directory("app.talvenix"), expected);
    // The environment is put back as it was, unset if it was unset.
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
    old_xdg ? ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

    // No home at all: neither read nor written, anywhere.
    const fs::path here = fs::current_path();
    // A store with an empty directory neither loads nor saves anything in the current folder.
    WindowStateStore nowhere({}, 7);
    nowhere.load();
    nowhere.save({});
    EXPECT_FALSE(fs::exists(here / ".window-state.json"));
    EXPECT_FALSE(fs::exists(here / ".config"));
}

TEST(StoreLocation, FollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    // An absolute XDG_CONFIG_HOME is used directly, with the identifier appended.
    EXPECT_EQ(WindowStateStore::default_directory("app.talvenix"), fs::path("/tmp/xdg/app.talvenix"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/home/u", 1);
    // An empty XDG_CONFIG_HOME falls back to HOME/.config.
    EXPECT_EQ(WindowStateStore::default_directory("app.talvenix"),
              fs::path(::getenv("HOME")) / ".config" / "app.talvenix");
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace host
