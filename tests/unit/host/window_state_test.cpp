#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/testing/test_app.h"
#include "host/window_state.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr const char* full_record =
    R"({"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";

TEST(WindowRecordsReading, StrictAboutEveryKey) {
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {"{}", true},
        {R"({"main":[1200,800,100,50,10,20,false,true,true,false]})", true},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false,"extra":1}})", true},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true}})", false},
        {R"({"main":{"width":1200,"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", false},
        {R"({"main":{"width":-1,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", false},
        {R"({"main":{"width":1200.0,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", false},
        {R"({"main":{"width":1200,"height":800,"x":3000000000,"y":50,"prev_x":10,"prev_y":20,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", false},
        {R"({"main":{"width":1200,"height":800,"x":100,"y":50,"prev_x":10,"prev_y":20,"maximized":0,"visible":true,"decorated":true,"fullscreen":false}})", false},
        {R"({"main":[1200,800,100,50,10,20,false,true,true]})", false},
        {"[]", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_records(c.text).has_value(), c.readable) << c.text;

    auto read = parse_window_records(std::string(R"({"main":)") + full_record + "}");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at("main"), (WindowRecord{1200, 800, 100, 50, 10, 20, false, true, true, false}));
}

TEST(WindowRecordsWriting, TwoSpaceIndentDeclaredOrderNoFinalNewlineAndReadsBack) {
    const WindowRecords records = {{"main", WindowRecord{1, 2, -3, 4, 5, 6, true, true, false, false}}};
    const std::string text = write_window_records(records);
    EXPECT_EQ(text,
              "{\n  \"main\": {\n    \"width\": 1,\n    \"height\": 2,\n    \"x\": -3,\n    \"y\": 4,\n"
              "    \"prev_x\": 5,\n    \"prev_y\": 6,\n    \"maximized\": true,\n    \"visible\": true,\n"
              "    \"decorated\": false,\n    \"fullscreen\": false\n  }\n}");
    EXPECT_EQ(parse_window_records(text), records);
}

// An app whose store lives in a throwaway directory.
struct Store : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("talvenix-window-state-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::optional<TestApp> t;

    void TearDown() override {
        t.reset();
        fs::remove_all(dir);
    }
    void write(const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(dir / ".window-state.json") << text;
    }
    std::string read() {
        std::ifstream in(dir / ".window-state.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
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
    base::Result<void> restore() { return store().restore(*t->app().window("main"), 7); }
};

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

TEST_F(Store, APositionOffEveryMonitorIsLeftToTheSystem) {
    write(R"({"main":[1200,800,5000,5000,0,0,false,true,true,false]})");
    build();
    backend().window("main").position = {7, 8};
    ASSERT_TRUE(restore());
    EXPECT_EQ(backend().window("main").position, (Position{7, 8}));
    EXPECT_EQ(backend().window("main").inner, (Size{1200, 800}));
}

TEST_F(Store, AMaximizedRecordIsPlacedAtItsPreviousPositionThenMaximized) {
    write(R"({"main":[1200,800,0,0,60,70,true,true,true,false]})");
    build();
    ASSERT_TRUE(restore());
    const auto& w = backend().window("main");
    EXPECT_EQ(w.position, (Position{60, 70}));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_outer_position", "set_inner_size", "maximize"}));
    EXPECT_TRUE(w.maximized);
}

TEST_F(Store, AnUnreadableFileCountsAsNone) {
    write(R"({"main":[1200,800,100,50,10,20,false,true,true]})");
    build();
    ASSERT_TRUE(restore());
    EXPECT_TRUE(backend().window("main").calls.empty());
}

TEST_F(Store, AWindowErrorEndsTheRestore) {
    write(std::string(R"({"main":)") + full_record + "}");
    build();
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
    send(WindowEvent::Kind::Moved, {200, 100}, {});
    send(WindowEvent::Kind::Resized, {}, {1000, 700});
    backend().window("main").maximized = true;
    send(WindowEvent::Kind::Resized, {}, {1920, 1080});
    backend().window("main").minimized = true;
    send(WindowEvent::Kind::Moved, {-32000, -32000}, {});
    const auto r = *store().record("main");
    EXPECT_EQ((Position{r.x, r.y}), (Position{200, 100}));
    EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{0, 0}));
    EXPECT_EQ((Size{r.width, r.height}), (Size{1000, 700}));
}

TEST_F(Store, ExitWritesTheFileAtomicallyAndItReadsBack) {
    build();
    ASSERT_TRUE(restore());
    backend().window("main").position = {11, 22};
    backend().window("main").inner = {1300, 850};
    t->run();
    t->app().exit(0);
    const auto text = read();
    auto records = parse_window_records(text);
    ASSERT_TRUE(records.has_value()) << text;
    EXPECT_EQ(records->at("main"), (WindowRecord{1300, 850, 11, 22, 0, 0, false, true, true, false}));
    EXPECT_FALSE(text.ends_with('\n'));
    // Nothing but the file itself is left in the directory.
    std::vector<std::string> names;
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
    EXPECT_EQ(store().record("main")->x, 300);
}

TEST(StoreLocation, FollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(WindowStateStore::default_directory("app.talvenix"), fs::path("/tmp/xdg/app.talvenix"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/home/u", 1);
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
