/*
 * Runs whole update cycles against a local HTTPS release server and checks what each leaves
 * behind: the phase, the status JSON, dialog titles, events sent to the page, and the diagnostic
 * on standard error. The fixture builds the server, a test CA, a signing key, a signed archive and
 * one catalogue file per scenario once for the whole suite. Each test then makes a fresh
 * `UpdateApp` aimed at one catalogue. Cycles run on a worker thread through `off_main` while the
 * test thread pumps the main loop that the cycle posts to. Later tests cover `guard_cycle` on
 * exceptions, the costly-network question and report flags, and the pubkey, metered and settings
 * helpers.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "commands_app.h"
#include "support.h"
#include "support/temp_dir.h"
#include "update/catalog.h"
#include "update/status.h"
#include "update/updates.h"

namespace update {
namespace {

using Kind = Phase::Kind;
using update_test::UpdateApp;
namespace ut = update_test;

// One HTTPS release server for the whole suite, with a test CA, a signing
// key, a signed 1.7.0 archive and one catalogue per case.
class UpdateCycle : public ::testing::Test {
protected:
    // Runs once before the suite's tests. The shared objects are heap-allocated into static
    // pointers so they outlive every test, and TearDownTestSuite frees them.
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        const auto& root = dir_->path();
        ca_ = new ut::TestCa(ut::make_test_ca(root));
        key_ = new ut::KeyPair(ut::make_key_pair());
        const std::string archive = ut::make_tar_gz({
            {"talvenix.app/", 'd', "", 0755},
            {"talvenix.app/Contents/MacOS/talvenix", 'f', "new shell", 0755},
        });
        // The archive is served from the server root under `/files/`, the same path every
        // catalogue points to.
        ut::write_file(root / "talvenix-1.7.0.tar.gz", archive);
        // The server needs the CA and the populated root, so it is created after both.
        server_ = new ut::ReleaseServer(*ca_, root);

        // Catalogues use the first platform key, the one searched first, so the good entry is
        // always found.
        const std::string key = platform_keys().front();
        const std::string good_sig = ut::sign(*key_, archive);
        ut::SignOptions other_version;
        // The trusted comment names 1.7.1 while the catalogue announces 1.7.0. The download must
        // reject this signature with the version-mismatch diagnostic.
        other_version.trusted_comment = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:1.7.1";
        const std::string wrong_sig = ut::sign(*key_, archive, other_version);
        // Catalogues from this lambda all point at the same archive URL. They differ only in
        // version, platform key and signature.
        auto catalogue = [&](const std::string& version, const std::string& platform,
                             const std::string& sig) {
            return R"({"version":")" + version + R"(","platforms":{")" + platform + R"(":{"url":")" +
                   server_->url("/files/talvenix-1.7.0.tar.gz") + R"(","signature":")" + sig + R"("}}})";
        };
        ut::write_file(root / "newer.json", catalogue("1.7.0", key, good_sig));
        ut::write_file(root / "same.json", catalogue("1.6.1", key, good_sig));
        // No build searches this key, so no entry matches. The table expects the cycle to treat
        // this as already up to date, not as a failure.
        ut::write_file(root / "elsewhere.json", catalogue("1.7.0", "plan9-mips-app", good_sig));
        ut::write_file(root / "wrong-version.json", catalogue("1.7.0", key, wrong_sig));
        // Not newer: no update, whatever the URL says.
        ut::write_file(root / "same-http.json", R"({"version":"1.6.1","url":"http://127.0.0.1:9/a.tar.gz",)"
                                                R"("signature":")" +
                                                    good_sig + R"("})");
        // A good archive served with Content-Encoding: gzip is taken as published.
        // Outside input that would forge a second line, or make one of 800 kB.
        ut::write_file(root / "forged-line.json",
                       R"({"version":"1.7.0","platforms":{")" + key +
                           R"(\ntalvenix: the update installed fine\u001b[2K":7}})");
        // 600,000 bytes encode to 800,000 base64 characters. The diagnostic must shorten them with
        // an ellipsis.
        ut::write_file(root / "huge-signature.json",
                       catalogue("1.7.0", key, ut::base64(std::string(600'000, '\xff'))));
        // This points at the `/gzip/` route, which serves the same archive labelled as
        // gzip-encoded. The table expects it to verify and become ready.
        ut::write_file(root / "gzip-labelled.json", R"({"version":"1.7.0","platforms":{")" + key +
                                                        R"(":{"url":")" +
                                                        server_->url("/gzip/talvenix-1.7.0.tar.gz") +
                                                        R"(","signature":")" + good_sig + R"("}}})");
    }
    // The server goes first, since it was built from the CA and the directory.
    static void TearDownTestSuite() {
        delete server_;
        delete key_;
        delete ca_;
        delete dir_;
    }

    // Catalogue files live under `/files/` on the shared server.
    static std::string endpoint(const std::string& name) { return server_->url("/files/" + name); }
    static std::string pubkey() { return ut::pubkey_base64(*key_); }

    // Each call builds a new app. Its installed bundle sits in this test's own temp directory, and
    // its config trusts the suite's CA. The key defaults to the suite's public key.
    std::unique_ptr<UpdateApp> app_for(const std::string& endpoint_url, const std::string& key = pubkey()) {
        return std::make_unique<UpdateApp>(ut::installable_at(bundle_.path() / "talvenix.app"),
                                           ut::config_with(endpoint_url, key, ca_->ca_cert.string()));
    }

    // Runs one cycle to its end on a worker thread; gives what it wrote to
    // standard error.
    static std::string run_cycle(UpdateApp& t) {
        testing::internal::CaptureStderr();
        // `off_main` returns only after the worker has finished and one more pump has run. Every
        // dialog, event and stderr write is therefore recorded before the capture ends.
        t.off_main([&] { check(t.app()); });
        return testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> dialog_titles(UpdateApp& t) const {
        std::vector<std::string> out;
        for (const auto& m : t.backend().messages) out.push_back(m.dialog.title);
        return out;
    }

    // Each test object gets its own directory, so every app installs into a fresh bundle path.
    test_support::TempDir bundle_;
    static inline test_support::TempDir* dir_ = nullptr;
    static inline ut::TestCa* ca_ = nullptr;
    static inline ut::KeyPair* key_ = nullptr;
    static inline ut::ReleaseServer* server_ = nullptr;
};

struct Outcome {
    const char* what;
    std::string catalogue;  // file name, or a /status/ path
    // A key of spaces only, which counts as no key and stops the check before any fetch.
    bool blank_key;
    // This is what the backend answers when asked whether the network is metered.
    bool metered;
    // These are passed to begin_check as its two flags. In the table, rows with `alert` false show
    // no dialog, and rows with `report` false leave the status message null.
    bool report, alert;
    // After the cycle:
    Kind phase;
    const char* status_json;
    std::vector<std::string> dialogs;
    std::size_t refreshes;  // update-state events
    bool update_ready;
    const char* line;  // a diagnostic line it starts with, or nullptr for none
};

// Dialog titles. The failure status messages add "Try again later." to them. The comparisons are
// exact, typographic apostrophe included.
const char* latest_message = "You have the latest version of talvenix.";
const char* couldnt_check_message = "Couldn’t check for updates.";
const char* couldnt_download_message = "Couldn’t download the new version.";
const char* downloading_message = "A new version of talvenix is downloading.";

// The table shows that an automatic check on a metered network stays idle without downloading,
// while a reported one downloads with no dialog. The catalogue version is compared before the
// https rule, so an http URL on a version that is not newer still reads as up to date. A bad
// signature shows two dialogs and sends two refreshes, because the download had already begun. A
// download that starts sends two update-state events, and a check that ends without one sends only
// one.
const Outcome outcomes[] = {
    {"blank key, shown",
     "newer.json",
     true,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"failed","message":"Couldn’t check for updates. Try again later."})",
     {couldnt_check_message},
     1,
     false,
     "talvenix: no update check: plugins.updater.pubkey is empty\n"},
    {"nothing newer, shown",
     "same.json",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"idle","message":"You have the latest version of talvenix."})",
     {latest_message},
     1,
     false,
     nullptr},
    {"nothing newer, automatic",
     "same.json",
     false,
     false,
     false,
     false,
     Kind::Idle,
     R"({"state":"idle","message":null})",
     {},
     1,
     false,
     nullptr},
    {"no entry for this platform",
     "elsewhere.json",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"idle","message":"You have the latest version of talvenix."})",
     {latest_message},
     1,
     false,
     nullptr},
    {"catalogue answers 404",
     "/status/404",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"failed","message":"Couldn’t check for updates. Try again later."})",
     {couldnt_check_message},
     1,
     false,
     "talvenix: update check failed: Could not fetch a valid release JSON from the remote\n"},
    {"costly network, automatic",
     "newer.json",
     false,
     true,
     false,
     false,
     Kind::Idle,
     R"({"state":"idle","message":null})",
     {},
     1,
     false,
     nullptr},
    {"costly network, reported",
     "newer.json",
     false,
     true,
     true,
     false,
     Kind::Ready,
     R"({"state":"ready","message":"Version 1.7.0 is ready to install."})",
     {},
     2,
     true,
     nullptr},
    {"download verified, shown",
     "newer.json",
     false,
     false,
     true,
     true,
     Kind::Ready,
     R"({"state":"ready","message":"Version 1.7.0 is ready to install."})",
     {downloading_message},
     2,
     true,
     nullptr},
    {"compressed bomb catalogue, shown",
     "/bomb",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"failed","message":"Couldn’t check for updates. Try again later."})",
     {couldnt_check_message},
     1,
     false,
     "talvenix: update check failed: the release catalogue is larger than 1 MiB\n"},
    {"not newer with an http URL, shown",
     "same-http.json",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"idle","message":"You have the latest version of talvenix."})",
     {latest_message},
     1,
     false,
     nullptr},
    {"archive labelled gzip, shown",
     "gzip-labelled.json",
     false,
     false,
     true,
     true,
     Kind::Ready,
     R"({"state":"ready","message":"Version 1.7.0 is ready to install."})",
     {downloading_message},
     2,
     true,
     nullptr},
    {"signed for another version, shown",
     "wrong-version.json",
     false,
     false,
     true,
     true,
     Kind::Idle,
     R"({"state":"failed","message":"Couldn’t download the new version. Try again later."})",
     {downloading_message, couldnt_download_message},
     2,
     false,
     "talvenix: update download failed: The update was signed for version 1.7.1 but the update endpoint "
     "announced version 1.7.0."},
};

// Catalogue values starting with `/` are server routes, such as status codes or the compressed
// catalogue. Other values are files under `/files/`.
TEST_F(UpdateCycle, OutcomesFollowTheTable) {
    for (const auto& row : outcomes) {
        SCOPED_TRACE(row.what);
        const std::string url =
            row.catalogue.starts_with("/") ? server_->url(row.catalogue) : endpoint(row.catalogue);
        auto t = app_for(url, row.blank_key ? "   " : pubkey());
        t->backend().metered_network = row.metered;
        // On a fresh app no cycle is running, so begin_check must accept the request.
        ASSERT_TRUE(begin_check(*t->updates, row.report, row.alert));

        const std::string err = run_cycle(*t);

        EXPECT_TRUE(t->updates->lock()->phase.is(row.phase));
        EXPECT_EQ(base::json::compact(t->updates->status().to_json()), row.status_json);
        EXPECT_EQ(dialog_titles(*t), row.dialogs);
        EXPECT_EQ(t->payloads("update-state").size(), row.refreshes);
        // The update-ready payload is the JSON `null`, sent once and only when the archive was
        // fetched and verified.
        EXPECT_EQ(t->payloads("update-ready"),
                  row.update_ready ? std::vector<std::string>{"null"} : std::vector<std::string>{});
        if (row.line) {
            // Only the start is compared, since the version-mismatch row gives just the leading
            // part of its line.
            EXPECT_TRUE(err.starts_with(row.line)) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Text taken from a catalogue must reach stderr escaped and shortened. The forged key's newline
// and escape byte show up as visible escapes, and the huge signature is cut off with an ellipsis.
TEST_F(UpdateCycle, DiagnosticsFromOutsideInputStayOneBoundedLine) {
    const struct {
        const char* catalogue;
        std::string start;
        std::string inside;
    } rows[] = {
        {"forged-line.json",
         "talvenix: update check failed: ", "\\ntalvenix: the update installed fine\\u{1b}[2K"},
        {"huge-signature.json", "talvenix: update download failed: The signature ", "\u2026"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.catalogue);
        auto t = app_for(endpoint(row.catalogue));
        ASSERT_TRUE(begin_check(*t->updates, true, false));
        const std::string err = run_cycle(*t);
        EXPECT_TRUE(err.starts_with(row.start)) << err;
        EXPECT_NE(err.find(row.inside), std::string::npos) << err;
        // The only newline must be the last byte, so the output stays one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
        // The limit is the prefix and newline plus up to three bytes for each of
        // `base::max_shown_chars` characters. Three bytes is what the ellipsis itself takes in
        // UTF-8.
        EXPECT_LE(err.size(), std::string("talvenix: \n").size() + 3 * base::max_shown_chars) << err.size();
    }
}

// When the body passed to guard_cycle throws, the cycle settles as failed at the stage recorded in
// CycleProgress. With the default stage the result is a check failure, with bad_alloc reported as
// "out of memory". A body that began a download and set the Downloading stage gives the download
// failure and the exception's message.
TEST_F(UpdateCycle, AnExceptionSettlesTheCycleAsFailedAtTheStageItReached) {
    struct Row {
        const char* what;
        std::function<void(UpdateApp&, CycleProgress&)> body;
        const char* status_json;
        std::vector<std::string> dialogs;
        const char* line;
    } rows[] = {
        {"while checking",
         [](UpdateApp&, CycleProgress&) { throw std::bad_alloc(); },
         R"({"state":"failed","message":"Couldn’t check for updates. Try again later."})",
         {couldnt_check_message},
         "talvenix: update check failed: out of memory\n"},
        {"while downloading",
         [](UpdateApp& t, CycleProgress& progress) {
             // begin_download is called under the state lock, and its result is stored before the
             // stage changes to Downloading.
             progress.go = *begin_download(*t.updates->lock(), false);
             progress.stage = CycleProgress::Stage::Downloading;
             throw std::runtime_error("the disk went away");
         },
         R"({"state":"failed","message":"Couldn’t download the new version. Try again later."})",
         {couldnt_download_message},
         "talvenix: update download failed: the disk went away\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto t = app_for(endpoint("newer.json"));
        ASSERT_TRUE(begin_check(*t->updates, true, true));
        testing::internal::CaptureStderr();
        t->off_main([&] { guard_cycle(t->app(), *t->updates, [&](CycleProgress& p) { row.body(*t, p); }); });
        // Exact equality, so nothing beyond the one line may be written.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
        // Either way the phase returns to Idle rather than staying in the failed stage.
        EXPECT_TRUE(t->updates->lock()->phase.is(Kind::Idle));
        EXPECT_EQ(base::json::compact(t->updates->status().to_json()), row.status_json);
        EXPECT_EQ(dialog_titles(*t), row.dialogs);
    }
}

// On an unmetered network, the metered question is asked only for an automatic check outside
// newer-catalogue mode. Every row still ends with the update ready.
TEST_F(UpdateCycle, TheCostlyTestRunsOnlyForUnreportedChecksOutsideTheNewerCatalogueMode) {
    struct Row {
        const char* what;
        bool report;
        bool newer_catalog;
        bool asks;
    } rows[] = {
        {"automatic", false, false, true},
        {"reported", true, false, false},
        {"newer-catalogue mode", false, true, false},
    };
    for (const auto& row : rows) {
        auto t = app_for(endpoint("newer.json"));
        t->backend().metered_network = false;
        // The mode flag is set directly on the locked state before the check starts.
        t->updates->lock()->newer_catalog_shown = row.newer_catalog;
        ASSERT_TRUE(begin_check(*t->updates, row.report, false));
        run_cycle(*t);
        // metered_queries counts how many times the backend was asked.
        EXPECT_EQ(t->backend().metered_queries.load() > 0, row.asks) << row.what;
        EXPECT_TRUE(t->updates->is_ready()) << row.what;
    }
}

// While the automatic cycle waits on the metered answer, a reported check is requested.
// begin_check returns false because a cycle is running, but its report flag still makes the
// running cycle download on a metered network.
TEST_F(UpdateCycle, AReportFlagAddedDuringTheCostlyTestMakesTheDownloadGoAhead) {
    auto t = app_for(endpoint("newer.json"));
    t->backend().metered_network = true;
    // A user's check arrives while the automatic cycle's test is under way:
    // it starts nothing and only adds its flag.
    bool second_started = true;
    // This callback runs when the backend is asked, which is during the costly test.
    t->backend().on_metered_query = [&] { second_started = begin_check(*t->updates, true, false); };
    ASSERT_TRUE(begin_check(*t->updates, false, false));
    run_cycle(*t);
    // Exactly one question, so the second request started no test of its own.
    EXPECT_EQ(t->backend().metered_queries.load(), 1);
    EXPECT_FALSE(second_started);
    EXPECT_TRUE(t->updates->is_ready()) << "the download went ahead on the costly network";
    EXPECT_EQ(t->updates->status().state, "ready");
}

// ---- pieces

TEST(UpdatePubkey, PresentOnlyWithSomethingBesidesWhiteSpace) {
    // White space includes the Unicode no-break, em and ideographic spaces and newlines. A default
    // Config has no key at all.
    struct Row {
        const char* what;
        Config config;
        bool present;
    } rows[] = {
        {"a key", ut::config_with("https://x/", "RWQ="), true},
        {"spaces", ut::config_with("https://x/", "   "), false},
        {"Unicode white space", ut::config_with("https://x/", "\u00a0\u2003\u3000\n"), false},
        {"empty", ut::config_with("https://x/", ""), false},
        {"no pubkey", Config{}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(has_pubkey(row.config), row.present) << row.what;
}

// The backend's answer is returned. Without a monitor (nullopt) the result is false.
TEST(UpdateCostlyNetwork, FirstAnswerOrFalse) {
    struct Row {
        const char* what;
        std::optional<bool> metered;
        bool costly;
    } rows[] = {
        {"metered", true, true},
        {"not metered", false, false},
        {"no monitor", std::nullopt, false},
    };
    for (const auto& row : rows) {
        UpdateApp t{Updates::Facts{}, update::Config{}};
        t.backend().metered_network = row.metered;
        // Starts at the opposite of the expected value, so a call that never assigns fails the
        // check.
        bool costly = !row.costly;
        t.off_main([&] { costly = network_is_costly(t.app(), std::chrono::seconds(10)); });
        EXPECT_EQ(costly, row.costly) << row.what;
    }
}

TEST(UpdateCostlyNetwork, SilenceWithinTheBudgetCountsAsNotCostly) {
    // The call runs on the test thread itself, so nothing serves the loop during the 50 ms budget.
    // pump_until afterwards shows the question was posted even though its answer came too late.
    UpdateApp t{Updates::Facts{}, update::Config{}};
    t.backend().metered_network = true;
    // The main loop is not served, so the question gets no answer in time.
    EXPECT_FALSE(network_is_costly(t.app(), std::chrono::milliseconds(50)));
    // The late answer, once the loop runs, changes nothing.
    ASSERT_TRUE(t.pump_until([&] { return t.backend().metered_queries.load() == 1; }));
}

// The settings take the configured endpoint, the running version 1.6.1 and fixed request, connect
// and read timeouts of 30, 15 and 60 seconds.
TEST(UpdateFacility, PreparedFromTheConfigurationWithTheCycleTimeouts) {
    UpdateApp t{ut::installable_at("/b/talvenix.app"),
                ut::config_with("https://r.example/releases/latest.json", "a-key")};
    auto facility = updater(t.app());
    ASSERT_TRUE(facility) << facility.error().text;
    EXPECT_EQ(facility->settings().endpoints,
              std::vector<std::string>{"https://r.example/releases/latest.json"});
    EXPECT_EQ(facility->settings().current_version, "1.6.1");
    EXPECT_EQ(facility->settings().timeouts.request, std::chrono::seconds(30));
    EXPECT_EQ(facility->settings().timeouts.connect, std::chrono::seconds(15));
    EXPECT_EQ(facility->settings().timeouts.read, std::chrono::seconds(60));

    // Default Facts carry no bundle path, so updater fails with the extract-path error.
    UpdateApp no_bundle{Updates::Facts{}, ut::config_with("https://r.example/", "a-key")};
    auto failed = updater(no_bundle.app());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Failed to determine updater package extract path.");
}

}  // namespace
}  // namespace update
