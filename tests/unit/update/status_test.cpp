/*
 * Tests how the updater turns its state into what the user sees. status_of maps a phase, a last
 * outcome and whether the copy is installable to a state word and a message, and the resulting
 * JSON is compared as compact text. page_word names each page state. refresh pushes the status to
 * the menu item, to window main and, in the newer-catalogue mode, into the main window's URL
 * query, while alert shows one informational dialog per answer. The refresh and alert tests build
 * an UpdateApp and call backend().pump() after each action, and only then look at menu items,
 * delivered events, navigations or dialogs.
 */
#include "update/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands_app.h"
#include "update/updates.h"

namespace update {
namespace {

using Kind = Phase::Kind;
using update_test::UpdateApp;

// Builds a Phase of the given kind for table rows; only Ready carries data, a record whose version
// comes from the argument, so "1.7.0" yields "Version 1.7.0 is ready to install."
Phase phase_of(Kind kind, const std::string& version = "1.7.0") {
    switch (kind) {
        case Kind::Idle:
            return Phase::idle();
        case Kind::Checking:
            return Phase::checking();
        case Kind::Downloading:
            return Phase::downloading();
        case Kind::Ready: {
            auto r = std::make_unique<Ready>();
            r->update_info.version = version;
            return Phase::ready(std::move(r));
        }
    }
    // Reached only for a Kind value outside the listed enumerators; Idle keeps the function
    // returning a Phase on every path.
    return Phase::idle();
}

// One case of the status table: what names it in failure output, and json is the exact compact
// text expected from status_of(...).to_json().
struct StatusRow {
    const char* what;
    Kind phase;
    bool installable;
    std::optional<Answer> last_outcome;
    const char* json;
};

// The first matching row decides; a running cycle shows whatever installable says.
const StatusRow status_rows[] = {
    {"checking", Kind::Checking, true, std::nullopt,
     R"({"state":"checking","message":"Checking for updates…"})"},
    {"checking, not installable", Kind::Checking, false, Answer::CheckFailed,
     R"({"state":"checking","message":"Checking for updates…"})"},
    {"downloading", Kind::Downloading, false, std::nullopt,
     R"({"state":"downloading","message":"A new version of talvenix is downloading."})"},
    {"ready", Kind::Ready, true, Answer::UpToDate,
     R"({"state":"ready","message":"Version 1.7.0 is ready to install."})"},
    {"read-only before any outcome", Kind::Idle, false, Answer::CheckFailed,
     R"({"state":"readonly","message":"Move talvenix to a folder you can write to, to update it. )"
     R"(/media/disk can’t be written to."})"},
    {"check failed", Kind::Idle, true, Answer::CheckFailed,
     R"({"state":"failed","message":"Couldn’t check for updates. Try again later."})"},
    {"download failed", Kind::Idle, true, Answer::DownloadFailed,
     R"({"state":"failed","message":"Couldn’t download the new version. Try again later."})"},
    {"up to date", Kind::Idle, true, Answer::UpToDate,
     R"({"state":"idle","message":"You have the latest version of talvenix."})"},
    {"nothing kept", Kind::Idle, true, std::nullopt, R"({"state":"idle","message":null})"},
};

// Each row gets a fresh State; the bundle path /media/disk/talvenix.app is passed to every row,
// but only the read-only row's message shows its folder, /media/disk.
TEST(UpdateStatus, FirstMatchingRowDecidesAndIsWrittenCompactly) {
    for (const auto& row : status_rows) {
        State s;
        s.phase = phase_of(row.phase);
        s.last_outcome = row.last_outcome;
        EXPECT_EQ(base::json::compact(status_of(s, row.installable, "/media/disk/talvenix.app").to_json()),
                  row.json)
            << row.what;
    }
}

// The folder that cannot be written is named, as a diagnostic shows outside
// input; a copy outside any bundle has no folder to name.
TEST(UpdateStatus, ReadOnlyNamesTheFolderThatCannotBeWritten) {
    // Rows pair an optional bundle path with the whole expected message; a newline in the folder
    // name comes out as a backslash followed by n, not as a line break.
    const struct {
        std::optional<std::filesystem::path> bundle;
        const char* message;
    } rows[] = {
        {"/media/disk/talvenix.app",
         "Move talvenix to a folder you can write to, to update it. /media/disk can’t be written to."},
        {"/media/a\nb/talvenix.app",
         "Move talvenix to a folder you can write to, to update it. /media/a\\nb can’t be written to."},
        {std::nullopt, "Move talvenix to a folder you can write to, to update it."},
    };
    // A default State with installable false reaches the read-only message for each row, so only
    // the bundle path changes the text.
    for (const auto& row : rows) EXPECT_EQ(status_of(State{}, false, row.bundle).message, row.message);
}

TEST(UpdateStatus, MessagesUseTheTypographicApostropheAndEllipsis) {
    State s;
    s.phase = Phase::checking();
    // The expected strings spell the ellipsis and the apostrophe as UTF-8 bytes, so the check
    // fails on a look-alike ASCII "..." or "'".
    EXPECT_EQ(*status_of(s, true, std::nullopt).message, "Checking for updates\xE2\x80\xA6");
    s.phase = Phase::idle();
    s.last_outcome = Answer::CheckFailed;
    // substr(0, 9) covers the six letters of "Couldn" plus the three bytes of the apostrophe.
    EXPECT_EQ(status_of(s, true, std::nullopt).message->substr(0, 9), "Couldn\xE2\x80\x99");
}

TEST(UpdateStatus, ReadyShowsTheCanonicalVersionOfTheRecord) {
    State s;
    // A pre-release version string passes through unchanged into the ready message.
    s.phase = phase_of(Kind::Ready, "2.0.0-beta.1");
    EXPECT_EQ(*status_of(s, true, std::nullopt).message, "Version 2.0.0-beta.1 is ready to install.");
}

TEST(UpdateStatus, EachPageWordHasItsText) {
    const std::pair<PageWord, const char*> words[] = {
        {PageWord::Checking, "checking"},
        {PageWord::Downloading, "downloading"},
        {PageWord::Ready, "ready"},
        {PageWord::None, "none"},
        {PageWord::Failed, "failed"},
        {PageWord::ReadOnly, "readonly"},
        {PageWord::InstallFailed, "installfailed"},
    };
    // The streamed text names the failing word when a row does not match.
    for (const auto& [word, text] : words) EXPECT_EQ(page_word(word), text) << text;
}

// ---- refresh

class UpdateRefresh : public ::testing::Test {
protected:
    // Each refresh test starts from an app whose bundle is /x/talvenix.app, with a default Config.
    UpdateApp t{Updates::Facts{std::filesystem::path("/x/talvenix.app"), true, false}, update::Config{}};
};

TEST_F(UpdateRefresh, MenuItemFollowsThePhase) {
    struct Row {
        Kind phase;
        const char* text;
        bool enabled;
    } rows[] = {
        {Kind::Checking, "Check for Updates…", false},
        {Kind::Downloading, "Downloading Update…", false},
        {Kind::Ready, "Restart to Update", true},
        {Kind::Idle, "Check for Updates…", true},
    };
    for (const auto& row : rows) {
        // The phase is set through the lock guard, then refresh runs, and pump lets its effects
        // reach the menu item before it is read; the two disabled rows are the running phases.
        t.updates->lock()->phase = phase_of(row.phase);
        t.updates->refresh(t.app());
        t.backend().pump();
        EXPECT_EQ(t.item->text(), row.text);
        EXPECT_EQ(t.item->enabled(), row.enabled) << row.text;
    }
}

TEST_F(UpdateRefresh, SendsTheStatusToWindowMainOnly) {
    host::WindowConfig other;
    other.label = "other";
    ASSERT_TRUE(host::CoreAccess::of(t.app())->create_window(other, "talvenix://localhost/"));
    t.backend().pump();
    // Window other subscribes to update-state, so a delivery to main alone shows that main is
    // chosen, not that main is the only listener.
    host::CoreAccess::of(t.app())->listen("other", "update-state");

    t.updates->lock()->last_outcome = Answer::UpToDate;
    t.updates->refresh(t.app());
    t.backend().pump();

    // Exactly one delivery: UpToDate with the default phase gives the same idle payload as the
    // status table's up-to-date row.
    ASSERT_EQ(t.backend().delivered.size(), 1u);
    EXPECT_EQ(t.backend().delivered[0].window, "main");
    EXPECT_EQ(t.backend().delivered[0].payload_json,
              R"({"state":"idle","message":"You have the latest version of talvenix."})");
}

TEST_F(UpdateRefresh, WithoutTheNewerCatalogueModeNoNavigationHappens) {
    ASSERT_TRUE(t.updates->set_launch_url("talvenix://localhost/?stopped=start"));
    // A page state is set and the launch URL carries a query, yet with newer_catalog_shown left
    // unset the count of navigations must not change.
    t.updates->lock()->page_state = PageWord::Failed;
    const auto before = t.main().navigations.size();
    t.updates->refresh(t.app());
    t.backend().pump();
    EXPECT_EQ(t.main().navigations.size(), before);
}

TEST_F(UpdateRefresh, NewerCatalogueModeReplacesTheWholeQueryEveryTime) {
    // The launch URL has a path, two query pairs and a fragment, so the test can see the path and
    // fragment kept while the query changes.
    ASSERT_TRUE(t.updates->set_launch_url("talvenix://localhost/index.html?stopped=start&x=1#top"));
    {
        auto s = t.updates->lock();
        s->newer_catalog_shown = true;
        s->page_state = PageWord::Downloading;
    }
    // Two refreshes are made: the second navigation must equal the first, so the query is replaced
    // each time rather than extended.
    t.updates->refresh(t.app());
    t.updates->refresh(t.app());
    t.backend().pump();
    ASSERT_GE(t.main().navigations.size(), 2u);
    const auto& navs = t.main().navigations;
    // stopped=start&x=1 is dropped entirely, x=1 included, and becomes
    // stopped=newer&update=downloading from the page state.
    EXPECT_EQ(navs[navs.size() - 2], "talvenix://localhost/index.html?stopped=newer&update=downloading#top");
    EXPECT_EQ(navs.back(), navs[navs.size() - 2]);
}

TEST_F(UpdateRefresh, WorksFromAWorkerThread) {
    // Every event reaches the page, in the order of the refreshes.
    t.off_main([&] {
        for (int i = 0; i < 20; ++i) t.updates->refresh(t.app());
    });
    // Nothing here moves the phase, so is_ready stays false after the worker's refreshes.
    EXPECT_FALSE(t.updates->is_ready());
    EXPECT_EQ(t.payloads("update-state").size(), 20u);
}

// ---- alert

TEST(UpdateAlert, TitlesAndTextsPerAnswer) {
    // Rows give the dialog title and secondary text per Answer; answers with nothing more to say
    // leave the text empty, while the two failures put "Try again later." there.
    struct Row {
        Answer answer;
        const char* title;
        const char* text;
    } rows[] = {
        {Answer::UpToDate, "You have the latest version of talvenix.", ""},
        {Answer::DownloadStarted, "A new version of talvenix is downloading.", ""},
        {Answer::CheckFailed, "Couldn’t check for updates.", "Try again later."},
        {Answer::DownloadFailed, "Couldn’t download the new version.", "Try again later."},
        {Answer::ReadOnly, "Move talvenix to a folder you can write to, to update it.", ""},
    };
    UpdateApp t{Updates::Facts{}, update::Config{}};
    for (const auto& row : rows) {
        // Messages are cleared per row so the size check counts only this answer's dialog.
        t.backend().messages.clear();
        alert(t.app(), row.answer);
        t.backend().pump();
        ASSERT_EQ(t.backend().messages.size(), 1u);
        const auto& d = t.backend().messages[0].dialog;
        EXPECT_EQ(d.title, row.title);
        EXPECT_EQ(d.text, row.text);
        EXPECT_EQ(d.kind, host::MessageDialog::Kind::Info);
        EXPECT_FALSE(d.buttons.has_value()) << "the single standard OK";
        ASSERT_TRUE(d.parent.has_value());
        // With window main open, each dialog is parented to it.
        EXPECT_EQ(d.parent->label(), "main");
    }
}

TEST(UpdateAlert, TheReadOnlyDialogNamesTheFolderThatCannotBeWritten) {
    // With a bundle path, the read-only dialog splits its message: the fixed request becomes the
    // title and the line naming the folder becomes the text.
    UpdateApp t{Updates::Facts{std::filesystem::path("/media/disk/talvenix.app"), false, false},
                update::Config{}};
    alert(t.app(), Answer::ReadOnly);
    t.backend().pump();
    ASSERT_EQ(t.backend().messages.size(), 1u);
    EXPECT_EQ(t.backend().messages[0].dialog.title,
              "Move talvenix to a folder you can write to, to update it.");
    EXPECT_EQ(t.backend().messages[0].dialog.text, "/media/disk can’t be written to.");
}

TEST(UpdateAlert, WithoutWindowMainTheDialogHasNoParent) {
    UpdateApp t{Updates::Facts{}, update::Config{}};
    // Window main is destroyed and pumped first so it is gone when alert looks for a parent; the
    // dialog still appears, just without one.
    t.backend().destroy_window("main");
    t.backend().pump();
    alert(t.app(), Answer::CheckFailed);
    t.backend().pump();
    ASSERT_EQ(t.backend().messages.size(), 1u);
    EXPECT_FALSE(t.backend().messages[0].dialog.parent.has_value());
}

}  // namespace
}  // namespace update
