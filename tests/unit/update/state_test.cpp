/*
 * Tests the update state machine. The free functions begin_check, begin_download, download_failed,
 * keep_download, settle_state and take_ready move a State between Idle, Checking, Downloading and
 * Ready, while keeping the report and alert flags, the last outcome and the page word. A table
 * drives these functions on bare State values, and later tests go through Updates, whose lock
 * guards its State: one check at a time across threads, a panic under the lock poisoning it, and
 * the ready record taken once. The remaining tests cover the facts Updates derives at creation:
 * the bundle path, whether it is installable, the update-failed marker and the first launch URL.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/panic.h"
#include "support.h"
#include "support/temp_dir.h"
#include "update/updates.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using Kind = Phase::Kind;

// A Ready record for the given version, backed by a small archive file.
std::unique_ptr<Ready> ready_record(std::string version = "1.7.0") {
    auto r = std::make_unique<Ready>();
    r->update_info.version = std::move(version);
    r->archive = update_test::archive_file("abc");
    return r;
}

// page_state None and last_outcome CheckFailed act as markers, so the table can see whether an
// operation rewrote those fields.
State state_in(Kind kind, bool report = false, bool alert = false) {
    State s;
    switch (kind) {
        case Kind::Idle:
            break;
        case Kind::Checking:
            s.phase = Phase::checking();
            break;
        case Kind::Downloading:
            s.phase = Phase::downloading();
            break;
        case Kind::Ready:
            s.phase = Phase::ready(ready_record());
            break;
    }
    s.report_outcome = report;
    s.alert_outcome = alert;
    s.page_state = PageWord::None;
    s.last_outcome = Answer::CheckFailed;
    return s;
}

// The full State expected after a table row's operation.
struct Expected {
    Kind phase;
    bool report;
    bool alert;
    std::optional<Answer> last_outcome;
    PageWord page_state;
};

struct Transition {
    const char* what;
    std::function<State()> start;
    std::function<int(State&)> op;  // returns what the operation answered, coded per case
    int answer;
    Expected after;
};

// For begin_download: -1 skip, else report*2 + alert.
int download_answer(const std::optional<DownloadGo>& go) { return go ? go->report * 2 + go->alert : -1; }

class Transitions : public ::testing::TestWithParam<Transition> {};

TEST_P(Transitions, MoveTheStateAsTheTableSays) {
    const auto& t = GetParam();
    State s = t.start();
    EXPECT_EQ(t.op(s), t.answer);
    EXPECT_EQ(s.phase.kind(), t.after.phase);
    EXPECT_EQ(s.report_outcome, t.after.report);
    EXPECT_EQ(s.alert_outcome, t.after.alert);
    EXPECT_EQ(s.last_outcome, t.after.last_outcome);
    EXPECT_EQ(s.page_state, t.after.page_state);
    // A ready record must exist exactly when the phase is Ready.
    EXPECT_EQ(s.phase.ready_record() != nullptr, t.after.phase == Kind::Ready);
}

// From the rows: begin_check starts only from Idle, returning 1, setting the page to Checking and
// clearing the last outcome. In Checking it only ORs the flags into the running check, and in
// Downloading or Ready it changes nothing. download_failed records DownloadFailed only when
// reported, and otherwise clears the outcome. An unreported settle_state also clears the outcome.
// take_ready empties Ready into Idle and leaves other phases alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(
        Transition{"idle_begin_check_starts",
                   [] { return state_in(Kind::Idle); },
                   [](State& s) { return int(begin_check(s, true, false)); },
                   1,
                   {Kind::Checking, true, false, std::nullopt, PageWord::Checking}},
        Transition{"checking_begin_check_ors_flags",
                   [] { return state_in(Kind::Checking, false, false); },
                   [](State& s) { return int(begin_check(s, true, true)); },
                   0,
                   {Kind::Checking, true, true, Answer::CheckFailed, PageWord::None}},
        Transition{"checking_flags_stay_set",
                   [] { return state_in(Kind::Checking, true, true); },
                   [](State& s) { return int(begin_check(s, false, false)); },
                   0,
                   {Kind::Checking, true, true, Answer::CheckFailed, PageWord::None}},
        Transition{"downloading_begin_check_changes_nothing",
                   [] { return state_in(Kind::Downloading); },
                   [](State& s) { return int(begin_check(s, true, true)); },
                   0,
                   {Kind::Downloading, false, false, Answer::CheckFailed, PageWord::None}},
        Transition{"ready_begin_check_changes_nothing",
                   [] { return state_in(Kind::Ready); },
                   [](State& s) { return int(begin_check(s, true, true)); },
                   0,
                   {Kind::Ready, false, false, Answer::CheckFailed, PageWord::None}},
        Transition{"costly_unreported_skips",
                   [] {
                       // A check nobody asked to hear about; begin_download(s, true) then skips,
                       // returns the phase to Idle and leaves the page at Checking.
                       State s;
                       begin_check(s, false, false);
                       return s;
                   },
                   [](State& s) { return download_answer(begin_download(s, true)); },
                   -1,
                   {Kind::Idle, false, false, std::nullopt, PageWord::Checking}},
        Transition{"costly_reported_downloads",
                   [] {
                       // A reported check; the costly download goes ahead, carrying report 1 and
                       // alert 0, which codes to 2, and the flags are cleared from the state.
                       State s;
                       begin_check(s, true, false);
                       return s;
                   },
                   [](State& s) { return download_answer(begin_download(s, true)); },
                   2,
                   {Kind::Downloading, false, false, std::nullopt, PageWord::Downloading}},
        Transition{"not_costly_downloads_with_flags",
                   [] { return state_in(Kind::Checking, true, true); },
                   [](State& s) { return download_answer(begin_download(s, false)); },
                   3,
                   {Kind::Downloading, false, false, Answer::CheckFailed, PageWord::Downloading}},
        Transition{"download_failed_reported",
                   [] { return state_in(Kind::Downloading); },
                   [](State& s) { return download_failed(s, true), 0; },
                   0,
                   {Kind::Idle, false, false, Answer::DownloadFailed, PageWord::Failed}},
        Transition{"download_failed_unreported",
                   [] { return state_in(Kind::Downloading); },
                   [](State& s) { return download_failed(s, false), 0; },
                   0,
                   {Kind::Idle, false, false, std::nullopt, PageWord::Failed}},
        Transition{"keep_download",
                   [] { return state_in(Kind::Downloading); },
                   [](State& s) { return keep_download(s, ready_record()), 0; },
                   0,
                   {Kind::Ready, false, false, Answer::CheckFailed, PageWord::Ready}},
        Transition{"settle_reported_keeps_outcome",
                   [] { return state_in(Kind::Checking, true, false); },
                   [](State& s) { return int(settle_state(s, PageWord::None, Answer::UpToDate)); },
                   0,
                   {Kind::Idle, false, false, Answer::UpToDate, PageWord::None}},
        Transition{"settle_automatic_keeps_none",
                   [] { return state_in(Kind::Checking, false, false); },
                   [](State& s) { return int(settle_state(s, PageWord::None, Answer::UpToDate)); },
                   0,
                   {Kind::Idle, false, false, std::nullopt, PageWord::None}},
        Transition{"settle_failed_with_alert",
                   [] { return state_in(Kind::Checking, true, true); },
                   [](State& s) { return int(settle_state(s, PageWord::Failed, Answer::CheckFailed)); },
                   1,
                   {Kind::Idle, false, false, Answer::CheckFailed, PageWord::Failed}},
        Transition{"exit_takes_ready",
                   [] { return state_in(Kind::Ready); },
                   [](State& s) { return int(s.phase.take_ready() != nullptr); },
                   1,
                   {Kind::Idle, false, false, Answer::CheckFailed, PageWord::None}},
        Transition{"exit_without_ready",
                   [] { return state_in(Kind::Downloading); },
                   [](State& s) { return int(s.phase.take_ready() != nullptr); },
                   0,
                   {Kind::Downloading, false, false, Answer::CheckFailed, PageWord::None}}),
    [](const auto& info) { return std::string(info.param.what); });

// Unlike on a bare State, begin_check on Updates takes the lock itself.
TEST(UpdatesState, BeginCheckClearsAnEarlierOutcome) {
    auto u = Updates::with_facts({fs::path("/x/a.app"), true, false});
    ASSERT_TRUE(begin_check(*u, true, false));
    settle_state(*u->lock(), PageWord::None, Answer::UpToDate);
    EXPECT_EQ(u->lock()->last_outcome, Answer::UpToDate);
    // A new check must clear the previous outcome and show Checking.
    ASSERT_TRUE(begin_check(*u, false, false));
    EXPECT_EQ(u->lock()->last_outcome, std::nullopt);
    EXPECT_EQ(u->lock()->page_state, PageWord::Checking);
}

TEST(UpdatesState, IsReadyFollowsThePhase) {
    auto u = Updates::with_facts({});
    EXPECT_FALSE(u->is_ready());
    u->lock()->phase = Phase::downloading();
    EXPECT_FALSE(u->is_ready());
    keep_download(*u->lock(), ready_record("1.7.0"));
    EXPECT_TRUE(u->is_ready());
    // The record can be taken only once. After that the phase is no longer ready, and a second
    // take is empty.
    auto taken = take_ready(*u);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->update_info.version, "1.7.0");
    EXPECT_FALSE(u->is_ready());
    EXPECT_FALSE(take_ready(*u));
}

// Eight threads race to start a check, and exactly one may start it.
TEST(UpdatesState, OnlyOneOfManyConcurrentTriggersStartsACheck) {
    auto u = Updates::with_facts({});
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { started += begin_check(*u, i == 3, i == 5) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(started.load(), 1);
    // The flags from threads 3 and 5 both end up in the state, whichever thread won the race.
    EXPECT_TRUE(u->lock()->report_outcome);
    EXPECT_TRUE(u->lock()->alert_outcome);
}

TEST(UpdatesState, APanicWhileLockedPoisonsTheLock) {
    auto u = Updates::with_facts({});
    // A no-op hook keeps the panic quiet. The hook is reset to nullptr at the end of the test.
    base::set_panic_hook([](const base::PanicInfo&) {});
    EXPECT_THROW(
        {
            auto s = u->lock();
            s->phase = Phase::checking();
            base::panic("boom");
        },
        base::Panic);
    // Once poisoned, any later lock attempt panics too, whether through is_ready or begin_check.
    EXPECT_THROW(u->is_ready(), base::Panic);
    EXPECT_THROW(begin_check(*u, true, true), base::Panic);
    base::set_panic_hook(nullptr);
}

// set_launch_url returns true only for the first URL, and later URLs are refused and leave it
// unchanged.
TEST(UpdatesState, LaunchUrlKeepsTheFirst) {
    auto u = Updates::with_facts({});
    EXPECT_EQ(u->launch_url(), nullptr);
    EXPECT_TRUE(u->set_launch_url("talvenix://localhost/?stopped=start"));
    EXPECT_FALSE(u->set_launch_url("talvenix://localhost/?other"));
    ASSERT_NE(u->launch_url(), nullptr);
    EXPECT_EQ(*u->launch_url(), "talvenix://localhost/?stopped=start");
}

// Where the bundle is, from the executable's path.
TEST(UpdatesFacts, BundleFromExecutablePath) {
    struct {
        const char* exe;
        std::optional<const char*> bundle;
    } cases[] = {
        {"/Applications/Name.app/Contents/MacOS/name", "/Applications/Name.app"},
        {"/Applications/Name.app/Contents/macos/name", std::nullopt},
        {"/Applications/Name.app/contents/MacOS/name", std::nullopt},
        {"/Applications/Name.App/Contents/MacOS/name", std::nullopt},
        {"/Applications/Name/Contents/MacOS/name", std::nullopt},
        {"/opt/talvenix.app/Contents/MacOS/talvenix", "/opt/talvenix.app"},
        {"talvenix.app/Contents/MacOS/talvenix", "talvenix.app"},
        {"Contents/MacOS/talvenix", std::nullopt},
        {"/usr/bin/talvenix", std::nullopt},
        {"/talvenix", std::nullopt},
    };
    for (const auto& c : cases) {
        auto b = bundle_of(c.exe);
        if (c.bundle) {
            ASSERT_TRUE(b) << c.exe;
            EXPECT_EQ(b->string(), *c.bundle);
        } else {
            EXPECT_FALSE(b) << c.exe;
        }
    }
}

TEST(UpdatesFacts, InstallableOnlyForAnExistingBundleOnAWritableVolume) {
    test_support::TempDir dir;
    const fs::path bundle = dir.path() / "talvenix.app";
    fs::create_directories(bundle / "Contents/MacOS");
    auto here = Updates::create(bundle / "Contents/MacOS/talvenix", std::nullopt);
    EXPECT_EQ(here->bundle(), bundle);
    EXPECT_TRUE(here->installable());

    auto missing = Updates::create(dir.path() / "gone.app/Contents/MacOS/talvenix", std::nullopt);
    // The bundle is derived from the path even when it does not exist on disk. Only installable
    // checks the disk.
    EXPECT_TRUE(missing->bundle());
    EXPECT_FALSE(missing->installable());

    auto none = Updates::create(std::nullopt, std::nullopt);
    EXPECT_FALSE(none->bundle());
    EXPECT_FALSE(none->installable());

    // The explicit length 25 keeps the embedded NUL, which the C-string constructor would cut at.
    auto nul = Updates::create(fs::path(std::string("/x\0y.app/Contents/MacOS/t", 25)), std::nullopt);
    EXPECT_FALSE(nul->installable());
}

TEST(UpdatesFacts, UpdateFailedOnlyForExactlyOne) {
    struct {
        std::optional<std::string> value;
        bool failed;
    } cases[] = {{"1", true},     {std::nullopt, false}, {"", false},
                 {"true", false}, {"01", false},         {"1 ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Updates::create(std::nullopt, c.value)->update_failed(), c.failed)
            << c.value.value_or("<unset>");
}

}  // namespace
}  // namespace update
