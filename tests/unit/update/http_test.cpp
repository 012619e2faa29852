/*
 * Runs the updater's check, download and install against a local HTTPS release server whose
 * certificate comes from a test CA. The cases cover status codes, bad bodies, certificate and
 * host-name checks, time-outs, oversized or gzip-labelled bodies and signature failures. The
 * directory, CA and server are built once in SetUpTestSuite and deleted in reverse order; each
 * test gets a fresh key pair, and publish writes a catalogue and an archive into the server's www
 * directory. The settings trust the test CA, require a signed version and set the current version
 * to 1.6.1, so a catalogue offering 1.7.0 is an update.
 */
#include "update/http.h"

#include <gtest/gtest.h>

#include "support.h"
#include "support/temp_dir.h"
#include "update/updater.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using update_test::KeyPair;

// One test CA, server certificate and release server for the whole suite.
class ReleaseServerTest : public ::testing::Test {
protected:
    // The suite objects are static pointers, so every test shares one server and one CA.
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir();
        fs::create_directories(dir_->path() / "pki");
        fs::create_directories(dir_->path() / "www");
        ca_ = new update_test::TestCa(update_test::make_test_ca(dir_->path() / "pki"));
        server_ = new update_test::ReleaseServer(*ca_, dir_->path() / "www");
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation: the server was built from the CA, and both live
        // under the directory.
        delete server_;
        delete ca_;
        delete dir_;
    }

    static fs::path www() { return dir_->path() / "www"; }
    static std::string url(std::string_view path) { return server_->url(path); }

    // ca_file makes the test CA trusted; the untrusted-certificate test removes it.
    Settings settings_for(std::vector<std::string> endpoints) const {
        Settings s;
        s.endpoints = std::move(endpoints);
        s.pubkey = update_test::pubkey_base64(key);
        s.require_signed_version = true;
        s.current_version = "1.6.1";
        s.ca_file = ca_->ca_cert;
        return s;
    }
    Updater updater_for(std::vector<std::string> endpoints) const {
        // The build result is dereferenced unchecked, so these settings must build. The bundle
        // path does not exist; only the install test passes a real bundle.
        return *Updater::build(settings_for(std::move(endpoints)), fs::path("/nonexistent/talvenix.app"));
    }

    // A catalogue at /files/<name> offering 1.7.0 with the archive at /files/<archive>.
    std::string publish(const std::string& name, const std::string& archive_name, const std::string& archive,
                        const std::string& signature) const {
        update_test::write_file(www() / archive_name, archive);
        // The platform key is linux- plus arch_word(), the key the catalogue is read under.
        const std::string key = "linux-" + std::string(arch_word());
        // The catalogue writes the version as v1.7.0, and the checks expect 1.7.0, so the leading
        // v is dropped.
        update_test::write_file(www() / name, R"({"version":"v1.7.0","notes":"n","platforms":{")" + key +
                                                  R"(":{"url":")" + url("/files/" + archive_name) +
                                                  R"(","signature":")" + signature + R"("}}})");
        return url("/files/" + name);
    }

    // A fresh key pair per test; the settings carry its public half and the signatures are made
    // with it.
    KeyPair key = update_test::make_key_pair();

    static inline test_support::TempDir* dir_ = nullptr;
    static inline update_test::TestCa* ca_ = nullptr;
    static inline update_test::ReleaseServer* server_ = nullptr;
};

TEST_F(ReleaseServerTest, CatalogueStatusesAndBodies) {
    update_test::write_file(www() / "html.json", "<html><body>not json</body></html>");
    update_test::write_file(www() / "no-url.json", R"({"version":"1.7.0"})");
    struct Case {
        const char* what;
        std::vector<std::string> endpoints;
        std::optional<std::string> error_start;  // nullopt: no update
    };
    // A 204 means no update and stops at that endpoint; a later failing endpoint keeps the earlier
    // error; plain http and an empty endpoint list both fail before any request.
    const Case cases[] = {
        {"204 means no update", {url("/status/204")}, std::nullopt},
        {"404", {url("/status/404")}, "Could not fetch a valid release JSON from the remote"},
        {"500", {url("/status/500")}, "Could not fetch a valid release JSON from the remote"},
        {"200 with HTML", {url("/files/html.json")}, "error decoding response body: "},
        {"catalogue that does not fit",
         {url("/files/no-url.json")},
         "the `url` field was not set on the updater response"},
        {"204 stops before later endpoints", {url("/status/204"), url("/files/html.json")}, std::nullopt},
        {"a failing endpoint keeps the earlier error",
         {url("/files/no-url.json"), url("/status/500")},
         "the `url` field was not set on the updater response"},
        {"plain http is refused",
         {"http://127.0.0.1:9/releases/latest.json"},
         "the update endpoint is not https: "},
        {"no endpoints", {}, "Updater does not have any endpoints set."},
    };
    for (const auto& c : cases) {
        // A success holding nothing means no update; a success holding info means an update was
        // found.
        auto result = updater_for(c.endpoints).check();
        if (!c.error_start) {
            ASSERT_TRUE(result) << c.what << ": " << result.error().text;
            EXPECT_FALSE(*result) << c.what;
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_TRUE(result.error().text.starts_with(*c.error_start))
                << c.what << ": " << result.error().text;
        }
    }
}

TEST_F(ReleaseServerTest, CatalogueFromTheNextEndpointAfterATransportError) {
    const std::string archive = "archive";
    const std::string catalogue =
        publish("next.json", "next.tar.gz", archive, update_test::sign(key, archive));
    // The first endpoint fails at the transport level, and the check moves on to the second, which
    // offers 1.7.0.
    auto result = updater_for({"https://127.0.0.1:1/latest.json", catalogue}).check();
    ASSERT_TRUE(result) << result.error().text;
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version, "1.7.0");
}

TEST_F(ReleaseServerTest, UntrustedCertificateIsRefused) {
    Settings s = settings_for({url("/status/204")});
    s.ca_file.reset();  // the system store does not know the test CA
    auto result = Updater::build(s, fs::path("/x/t.app"))->check();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("error sending request for url")) << result.error().text;
}

TEST_F(ReleaseServerTest, HostNameIsVerified) {
    // The certificate names 127.0.0.1 only.
    std::string by_name = url("/status/204");
    by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
    auto result = updater_for({by_name}).check();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("error sending request for url")) << result.error().text;
}

TEST_F(ReleaseServerTest, SlowBodyIsCutByTheRequestTimeout) {
    // The server announces 1000 bytes and sends one a second.
    Settings s = settings_for({url("/slow")});
    // At one byte a second the announced 1000 bytes would take about 1000 seconds, so the 1.5 s
    // request time-out cuts the body first.
    s.timeouts.request = std::chrono::milliseconds(1500);
    auto updater = *Updater::build(s, fs::path("/x/t.app"));
    auto check = updater.check();
    ASSERT_FALSE(check);
    EXPECT_NE(check.error().text.find("timed out"), std::string::npos) << check.error().text;

    UpdateInfo info;
    info.version = "1.7.0";
    info.download_url = url("/slow");
    // The signature covers other bytes, but the download times out before verification is reached.
    info.signature = update_test::sign(key, "x");
    info.timeouts = s.timeouts;
    auto bytes = updater.download(info);
    ASSERT_FALSE(bytes);
    EXPECT_NE(bytes.error().text.find("timed out"), std::string::npos) << bytes.error().text;
}

TEST_F(ReleaseServerTest, VerifiedDownloadReturnsTheArchive) {
    // A 200,000-byte archive.
    const std::string archive(200'000, 'a');
    const std::string catalogue =
        publish("good.json", "good.tar.gz", archive, update_test::sign(key, archive));
    auto updater = updater_for({catalogue});
    auto info = updater.check();
    ASSERT_TRUE(info && *info) << (info ? "no update" : info.error().text);
    EXPECT_EQ((*info)->version, "1.7.0");
    EXPECT_EQ((*info)->notes, "n");

    auto bytes = updater.download(**info);
    ASSERT_TRUE(bytes) << bytes.error().text;
    EXPECT_EQ(update_test::contents(*bytes), archive);

    // The server logs each request as the path followed by tab-separated headers; the lines below
    // check Accept for each kind of request and the exact header line of the download.
    const std::string log = update_test::read_file(www() / "requests.log");
    EXPECT_NE(log.find("/files/good.json\tAccept=application/json\t"), std::string::npos) << log;
    EXPECT_NE(log.find("/files/good.tar.gz\tAccept=application/octet-stream\t"), std::string::npos) << log;
    EXPECT_NE(
        log.find("/files/good.tar.gz\tAccept=application/octet-stream\tUser-Agent=talvenix-updater/1.0\t"
                 "Accept-Encoding=identity\n"),
        std::string::npos)
        << log;
}

TEST_F(ReleaseServerTest, HostileBodiesAreBoundedAndNeverDecoded) {
    // About 2 MB of gzip that decodes to 2 GB: read as published, and too large.
    // It ends the check: a good catalogue at a later endpoint is not asked for.
    const std::string archive_after = "archive";
    const std::string after =
        publish("after-bomb.json", "after-bomb.tar.gz", archive_after, update_test::sign(key, archive_after));
    auto bomb = updater_for({url("/bomb"), after}).check();
    ASSERT_FALSE(bomb);
    // The catalogue is capped at 1 MiB, and this error ends the check rather than moving on as a
    // transport error does.
    EXPECT_EQ(bomb.error().text, "the release catalogue is larger than 1 MiB");
    EXPECT_EQ(bomb.error().kind, CheckError::Kind::TooLarge);

    // A good archive labelled Content-Encoding: gzip verifies as published.
    const std::string archive = update_test::make_tar_gz({{"t.app/x", 'f', std::string(50'000, 'x'), 0644}});
    update_test::write_file(www() / "labelled.tar.gz", archive);
    UpdateInfo info;
    info.version = "1.7.0";
    info.download_url = url("/gzip/labelled.tar.gz");
    info.signature = update_test::sign(key, archive);
    auto updater = updater_for({url("/status/204")});
    auto labelled = updater.download(info);
    ASSERT_TRUE(labelled) << labelled.error().text;
    EXPECT_EQ(update_test::contents(*labelled), archive);

    // An endless body goes to disk, not memory, until the request time-out.
    Settings s = settings_for({url("/status/204")});
    s.timeouts.request = std::chrono::milliseconds(1500);
    // The endless body runs until the 1.5 s request time-out.
    info.download_url = url("/endless");
    info.timeouts = s.timeouts;
    auto endless = Updater::build(s, fs::path("/nonexistent/t.app"))->download(info);
    ASSERT_FALSE(endless);
    EXPECT_NE(endless.error().text.find("timed out"), std::string::npos) << endless.error().text;
}

TEST_F(ReleaseServerTest, DownloadFailures) {
    const std::string archive = "the archive";
    update_test::SignOptions other_version;
    // The trusted comment names 1.7.1 while the info announces 1.7.0, which gives the
    // version-mismatch error.
    other_version.trusted_comment = "timestamp:1\tversion:1.7.1";
    update_test::SignOptions legacy;
    // prehashed false gives the legacy form of the signature.
    legacy.prehashed = false;
    struct Case {
        const char* what;
        std::string download_url;
        std::string signature;
        std::string error;
    };
    update_test::write_file(www() / "dl.tar.gz", archive);
    // Errors must match exactly: a status shows its reason phrase, or <unknown status code> for
    // 599, and both signature forms fail the same way on a tampered archive.
    const Case cases[] = {
        {"403", url("/status/403"), update_test::sign(key, archive),
         "`Download request failed with status: 403 Forbidden`"},
        {"404", url("/status/404"), update_test::sign(key, archive),
         "`Download request failed with status: 404 Not Found`"},
        {"unknown status", url("/status/599"), update_test::sign(key, archive),
         "`Download request failed with status: 599 <unknown status code>`"},
        {"tampered archive", url("/files/dl.tar.gz"), update_test::sign(key, archive + "x"),
         "signature verification failed"},
        {"tampered archive, legacy form", url("/files/dl.tar.gz"),
         update_test::sign(key, archive + "x", legacy), "signature verification failed"},
        {"signed for another version", url("/files/dl.tar.gz"),
         update_test::sign(key, archive, other_version),
         "The update was signed for version 1.7.1 but the update endpoint announced version 1.7.0. The "
         "endpoint "
         "response may have been tampered with to force installing a different release."},
    };
    auto updater = updater_for({url("/status/204")});
    for (const auto& c : cases) {
        UpdateInfo info;
        info.version = "1.7.0";
        info.download_url = c.download_url;
        info.signature = c.signature;
        auto bytes = updater.download(info);
        ASSERT_FALSE(bytes) << c.what;
        EXPECT_EQ(bytes.error().text, c.error) << c.what;
    }
}

}  // namespace
}  // namespace update

namespace update {
namespace {

TEST_F(ReleaseServerTest, CheckDownloadAndInstallReplaceAThrowawayBundle) {
    test_support::TempDir apps;
    const fs::path bundle = apps.path() / "talvenix.app";
    // The old bundle holds an executable and a stale resource that the archive does not contain.
    update_test::write_file(bundle / "Contents/MacOS/talvenix", "1.6.1");
    update_test::write_file(bundle / "Contents/Resources/stale", "stale");
    const std::string archive = update_test::make_tar_gz(
        {{"talvenix.app/", 'd', "", 0755}, {"talvenix.app/Contents/MacOS/talvenix", 'f', "1.7.0", 0755}});
    update_test::SignOptions legacy;
    legacy.prehashed = false;
    // Signed in the legacy form, so the full path also accepts that form.
    const std::string catalogue =
        publish("full.json", "full.tar.gz", archive, update_test::sign(key, archive, legacy));

    auto updater = *Updater::build(settings_for({catalogue}), bundle);
    auto info = updater.check();
    ASSERT_TRUE(info && *info);
    auto bytes = updater.download(**info);
    ASSERT_TRUE(bytes) << bytes.error().text;
    auto installed = updater.install(*bytes);
    ASSERT_TRUE(installed) << installed.error().text;
    // tree_of lists directories with "/" and files with their contents; the stale resource is
    // gone, so the whole bundle was replaced by the archive's tree.
    EXPECT_EQ(update_test::tree_of(bundle),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Contents", "/"}, {"Contents/MacOS", "/"}, {"Contents/MacOS/talvenix", "1.7.0"}}));
}

}  // namespace
}  // namespace update
