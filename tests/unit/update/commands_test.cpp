/*
 * Drives the update commands through an UpdateApp harness whose config points at a refusing
 * endpoint, so any check that starts ends as a failed one. The tests then read what each command
 * left behind: the status object, the update-state payloads, dialogs, page navigations, the
 * guard's requests and the loop's exit code. The helpers build the copy's facts, put the updater
 * straight into a ready phase, and record quit requests in place of the real guard. Tests that let
 * a check run capture stderr, because a failed check writes a line there.
 */
#include "update/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands_app.h"
#include "update/status.h"
#include "update/updates.h"

namespace update {
namespace {

using Kind = Phase::Kind;
using update_test::config_with;
using update_test::refusing_endpoint;
using update_test::UpdateApp;

// The bundle sits under /nowhere, which the read-only status names as the folder that can't be
// written to.
const std::filesystem::path bundle = "/nowhere/talvenix.app";

// installable false gives a read-only copy, and update_failed marks a previous failed install; the
// newer-catalogue rows show how the two combine.
Updates::Facts facts(bool installable, bool update_failed = false) {
    return Updates::Facts{bundle, installable, update_failed};
}

// A check that starts ends quickly as a failed one.
update::Config quick_config() { return config_with(refusing_endpoint, "a-key"); }

// Sets the ready phase directly under the state lock, with version 1.7.0 and no archive, so
// restart and newer-catalogue tests need no check or download.
void make_ready(Updates& u) {
    auto r = std::make_unique<Ready>();
    r->update_info.version = "1.7.0";
    u.lock()->phase = Phase::ready(std::move(r));
}

// Stands in for the quit guard: records each request and answers as told.
struct Guard {
    // The value each request returns: true lets the quit go ahead, false refuses it.
    bool answer = true;
    std::vector<bool> asked;  // the restart flag of each request
    // The closure captures this guard, so the guard must outlive every call made through the
    // returned request.
    QuitRequest request() {
        return [this](const host::App&, bool restart) {
            asked.push_back(restart);
            return answer;
        };
    }
};

// Pumps until a started cycle is over and its last refresh has arrived.
void finish_cycle(UpdateApp& t) {
    // settle_cycle waits for the check itself to end; the payload wait below then covers the
    // refresh that follows on the loop.
    ASSERT_TRUE(t.settle_cycle());
    // The wait ends only when the last payload exists and is no longer the checking one, so an
    // early checking refresh cannot end it too soon.
    ASSERT_TRUE(t.pump_until([&] {
        auto p = t.payloads("update-state");
        return !p.empty() && p.back().find("\"checking\"") == std::string::npos;
    }));
}

// ---- update_status

TEST(UpdateCommands, UpdateStatusAnswersTheStatusObject) {
    // A read-only copy reports the readonly state, with a message that names the bundle's parent
    // folder.
    UpdateApp t{facts(false), quick_config()};
    auto status = update_status(t.app());
    ASSERT_TRUE(status);
    EXPECT_EQ(base::json::compact(*status),
              R"({"state":"readonly","message":"Move talvenix to a folder you can write to, to update it. )"
              R"(/nowhere can’t be written to."})");
}

// ---- check_for_updates

TEST(UpdateCommands, CheckForUpdatesStartsAReportedCheck) {
    UpdateApp t{facts(true), quick_config()};
    // Capturing stderr both keeps the failed check's log out of the test output and lets the test
    // assert on it.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(check_for_updates(t.app()));
    finish_cycle(t);
    // The first payload is the checking state, sent before the refused connection failed the
    // check.
    EXPECT_EQ(t.payloads("update-state").front(), R"({"state":"checking","message":"Checking for updates…"})")
        << "refreshed before the check ran";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("talvenix: update check failed: "), std::string::npos) << err;
    // Reported: the outcome stays in the status.
    EXPECT_EQ(t.updates->status().state, "failed");
    // check_for_updates raises only the report flag, not the alert flag, so the failed outcome
    // shows no dialog; the menu test below shows one.
    EXPECT_TRUE(t.backend().messages.empty()) << "no dialog for an IPC check";
}

TEST(UpdateCommands, CheckForUpdatesOnAReadOnlyCopySucceedsWithoutDoingAnything) {
    // On a read-only copy the command still succeeds, but the phase stays Idle and no refresh is
    // sent.
    UpdateApp t{facts(false), quick_config()};
    ASSERT_TRUE(check_for_updates(t.app()));
    t.backend().pump();
    EXPECT_TRUE(t.updates->lock()->phase.is(Kind::Idle));
    EXPECT_TRUE(t.payloads("update-state").empty());
}

TEST(UpdateCommands, CheckForUpdatesDuringARunningCheckOnlyAddsTheReportFlag) {
    UpdateApp t{facts(true), quick_config()};
    // Starts a check with both outcome flags off, the way an automatic check runs, so the command
    // below joins a running check.
    ASSERT_TRUE(begin_check(*t.updates, false, false));
    ASSERT_TRUE(check_for_updates(t.app()));
    // Pumping runs any work the command queued before the state is read.
    t.backend().pump();
    auto s = t.updates->lock();
    EXPECT_TRUE(s->phase.is(Kind::Checking));
    EXPECT_TRUE(s->report_outcome);
    EXPECT_FALSE(s->alert_outcome);
    EXPECT_TRUE(t.payloads("update-state").empty()) << "nothing started, nothing refreshed";
}

// ---- restart_to_update and the menu item's restart

TEST(UpdateCommands, RestartWithoutAReadyUpdateFails) {
    UpdateApp t{facts(true), quick_config()};
    Guard guard;
    // With no ready update the command fails with a fixed text and never consults the guard.
    auto answer = restart_to_update(t.app(), guard.request());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "no update is ready");
    EXPECT_TRUE(guard.asked.empty());
}

TEST(UpdateCommands, RestartAsksTheGuardAndExitsOnlyWhenItAgrees) {
    // Each row gets a fresh app with a ready update; from_menu picks menu_clicked over
    // restart_to_update, and exits is what the loop should do.
    struct Row {
        const char* what;
        bool from_menu;
        bool guard_agrees;
        bool exits;
    } rows[] = {
        {"command, guard agrees", false, true, true},
        {"command, guard refuses", false, false, false},
        {"menu, guard agrees", true, true, true},
        {"menu, guard refuses", true, false, false},
    };
    for (const auto& row : rows) {
        UpdateApp t{facts(true), quick_config()};
        make_ready(*t.updates);
        Guard guard;
        guard.answer = row.guard_agrees;
        if (row.from_menu) {
            // A menu click with an update ready takes the restart path; the guard request below
            // shows it.
            menu_clicked(t.app(), guard.request());
        } else {
            EXPECT_TRUE(restart_to_update(t.app(), guard.request())) << row.what;
        }
        t.backend().pump();
        // Both paths ask the guard exactly once, with the restart flag set.
        EXPECT_EQ(guard.asked, std::vector<bool>{true}) << row.what;
        // An agreeing guard ends the loop with code 0; a refusing one leaves it running, so
        // ended_with stays empty.
        EXPECT_EQ(t.backend().ended_with(), row.exits ? std::optional<int>(0) : std::nullopt) << row.what;
        EXPECT_TRUE(t.updates->is_ready()) << "the exit step takes the update, not the command";
    }
}

// ---- retry_update

TEST(UpdateCommands, RetryOnlyInTheNewerCatalogueModeOfAnInstallableCopy) {
    // shown is the newer-catalogue mode flag; only the row that is both in the mode and
    // installable starts a check.
    struct Row {
        const char* what;
        bool shown;
        bool installable;
        bool starts;
    } rows[] = {
        {"not in the mode", false, true, false},
        {"read-only copy", true, false, false},
        {"in the mode", true, true, true},
    };
    for (const auto& row : rows) {
        UpdateApp t{facts(row.installable), quick_config()};
        // The launch URL is the page that retry's navigations rewrite; the starting row looks for
        // one ending in update=checking.
        t.updates->set_launch_url("talvenix://localhost/?stopped=newer&update=failed");
        // Sets the mode flag directly, the flag newer_catalog sets in the tests below.
        t.updates->lock()->newer_catalog_shown = row.shown;
        testing::internal::CaptureStderr();
        // retry_update succeeds in every row, including the rows where it starts nothing.
        EXPECT_TRUE(retry_update(t.app())) << row.what;
        if (row.starts) {
            EXPECT_TRUE(t.settle_cycle());
            // The refused endpoint fails the check, so page_state reaching Failed marks the end of
            // the cycle.
            EXPECT_TRUE(t.pump_until([&] { return t.updates->lock()->page_state == PageWord::Failed; }));
            // The check's start showed "checking" on the launch page first.
            EXPECT_NE(std::find_if(t.main().navigations.begin(), t.main().navigations.end(),
                                   [](const std::string& u) { return u.ends_with("update=checking"); }),
                      t.main().navigations.end())
                << row.what;
        } else {
            // The rows that start nothing are only pumped, and the phase must still be Idle
            // afterwards.
            t.backend().pump();
            EXPECT_TRUE(t.updates->lock()->phase.is(Kind::Idle)) << row.what;
        }
        testing::internal::GetCapturedStderr();
    }
}

// ---- open_download_page

TEST(UpdateCommands, OpenDownloadPageOpensTheUrlOrNamesTheOpenersError) {
    UpdateApp t{facts(true), quick_config()};
    const std::string url = "https://talvenix.example/download";
    // The URL goes to the backend's opener unchanged.
    ASSERT_TRUE(open_download_page(t.app(), url));
    EXPECT_EQ(t.backend().opened_urls, std::vector<std::string>{url});

    // With an opener error set, the command fails with one message naming both the URL and the
    // opener's text.
    t.backend().open_url_error = "no browser";
    auto failed = open_download_page(t.app(), url);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "could not open https://talvenix.example/download: no browser");
}

// ---- menu item

TEST(UpdateMenuClicked, ReadOnlyCopyShowsTheReadOnlyDialog) {
    // A menu click on a read-only copy shows one dialog, with the two sentences of the readonly
    // status message as its title and text, and starts nothing.
    UpdateApp t{facts(false), quick_config()};
    Guard guard;
    menu_clicked(t.app(), guard.request());
    t.backend().pump();
    ASSERT_EQ(t.backend().messages.size(), 1u);
    EXPECT_EQ(t.backend().messages[0].dialog.title,
              "Move talvenix to a folder you can write to, to update it.");
    EXPECT_EQ(t.backend().messages[0].dialog.text, "/nowhere can’t be written to.");
    EXPECT_TRUE(t.updates->lock()->phase.is(Kind::Idle));
    EXPECT_TRUE(guard.asked.empty());
}

// A menu click starts a check with both flags raised, so the failed outcome is reported in the
// status and shown as a dialog.
TEST(UpdateMenuClicked, StartsACheckWhoseOutcomeIsReportedAndShown) {
    UpdateApp t{facts(true), quick_config()};
    Guard guard;
    testing::internal::CaptureStderr();
    menu_clicked(t.app(), guard.request());
    finish_cycle(t);
    // The dialog can come after the cycle's last refresh, so there is a further wait for it.
    ASSERT_TRUE(t.pump_until([&] { return !t.backend().messages.empty(); }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.backend().messages[0].dialog.title, "Couldn’t check for updates.");
    EXPECT_EQ(t.updates->status().state, "failed");
}

TEST(UpdateMenuClicked, DuringAnAutomaticCheckItOnlyRaisesTheFlags) {
    UpdateApp t{facts(true), quick_config()};
    // During a running check, a menu click raises both outcome flags but starts no second check
    // and shows no dialog yet.
    ASSERT_TRUE(begin_check(*t.updates, false, false));
    Guard guard;
    menu_clicked(t.app(), guard.request());
    t.backend().pump();
    auto s = t.updates->lock();
    EXPECT_TRUE(s->report_outcome);
    EXPECT_TRUE(s->alert_outcome);
    EXPECT_TRUE(t.backend().messages.empty());
}

// ---- newer-catalogue mode

TEST(UpdateNewerCatalog, ShowsTheWordOfTheCopyAndChecksOnlyWhenItMay) {
    // first_word is the update= value of the first navigation; a read-only copy shows readonly
    // even after a failed install, and a failed install blocks the check even on an installable
    // copy.
    struct Row {
        const char* what;
        bool installable;
        bool update_failed;
        const char* first_word;
        bool checks;
    } rows[] = {
        {"read-only", false, false, "readonly", false},
        {"read-only after a failed install", false, true, "readonly", false},
        {"previous install failed", true, true, "installfailed", false},
        {"installable", true, false, "checking", true},
    };
    for (const auto& row : rows) {
        UpdateApp t{facts(row.installable, row.update_failed), quick_config()};
        testing::internal::CaptureStderr();
        // The stopped=start in the given URL turns into stopped=newer plus the update word on the
        // page.
        newer_catalog(t.app(), "talvenix://localhost/?stopped=start");
        t.backend().pump();
        ASSERT_FALSE(t.main().navigations.empty()) << row.what;
        EXPECT_EQ(t.main().navigations.front(),
                  std::string("talvenix://localhost/?stopped=newer&update=") + row.first_word)
            << row.what;
        // The mode flag is set in every row, the flag retry_update looks at.
        EXPECT_TRUE(t.updates->lock()->newer_catalog_shown);
        if (row.checks) {
            // The refused connection ends the check as failed, shown on the page.
            EXPECT_TRUE(t.pump_until([&] {
                return t.main().navigations.back() == "talvenix://localhost/?stopped=newer&update=failed";
            })) << row.what;
        } else {
            EXPECT_TRUE(t.updates->lock()->phase.is(Kind::Idle)) << row.what;
        }
        testing::internal::GetCapturedStderr();
    }
}

// The ready phase keeps the second call from starting anything, and the launch URL set by the
// first call is not replaced.
TEST(UpdateNewerCatalog, ASecondCallKeepsTheFirstUrlAndStartsNothingWhileBusy) {
    UpdateApp t{facts(true), quick_config()};
    make_ready(*t.updates);
    newer_catalog(t.app(), "talvenix://localhost/a?stopped=start");
    newer_catalog(t.app(), "talvenix://localhost/b?stopped=start");
    t.backend().pump();
    // launch_url still holds the URL from the first call.
    EXPECT_EQ(*t.updates->launch_url(), "talvenix://localhost/a?stopped=start");
    EXPECT_TRUE(t.updates->is_ready());
    EXPECT_EQ(t.main().navigations.back(), "talvenix://localhost/a?stopped=newer&update=checking")
        << "a ready phase keeps the word it had";
}

// ---- the automatic check

TEST(UpdateAutomaticCheck, RunsOnlyForAnInstallableCopyWithAKeyAndNoFailedInstall) {
    // The blank-key row holds only whitespace, including a non-ASCII space, and counts as having
    // no key.
    struct Row {
        const char* what;
        bool installable;
        const char* pubkey;
        bool update_failed;
        bool starts;
    } rows[] = {
        {"read-only", false, "a-key", false, false},
        {"blank key", true, " \t\u3000", false, false},
        {"failed install", true, "a-key", true, false},
        {"all fine", true, "a-key", false, true},
    };
    for (const auto& row : rows) {
        // Each row passes its own key to the config along with the refusing endpoint.
        UpdateApp t{facts(row.installable, row.update_failed), config_with(refusing_endpoint, row.pubkey)};
        testing::internal::CaptureStderr();
        automatic_check(t.app());
        t.backend().pump();
        if (row.starts) {
            ASSERT_TRUE(t.settle_cycle()) << row.what;
            // Two payloads are the checking refresh and the refresh after the failed outcome.
            ASSERT_TRUE(t.pump_until([&] { return t.payloads("update-state").size() >= 2; }));
            EXPECT_EQ(t.payloads("update-state").front(),
                      R"({"state":"checking","message":"Checking for updates…"})");
            // Not reported: the failure leaves no message.
            EXPECT_EQ(t.updates->status(), (Status{"idle", std::nullopt})) << row.what;
        } else {
            EXPECT_TRUE(t.payloads("update-state").empty()) << row.what;
            EXPECT_TRUE(t.updates->lock()->phase.is(Kind::Idle)) << row.what;
        }
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
}  // namespace update
