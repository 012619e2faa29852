#include "update/minisign.h"

#include <gtest/gtest.h>

#include <span>

#include "support.h"

namespace update {
namespace {

using update_test::KeyPair;
using update_test::SignOptions;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const std::string signed_for_170 = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:1.7.0";
const std::string wrong_version =
    "The update was signed for version 1.7.1 but the update endpoint announced version 1.7.0. The endpoint "
    "response "
    "may have been tampered with to force installing a different release.";
const std::string no_version =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
    "requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

class Minisign : public ::testing::Test {
protected:
    KeyPair key = update_test::make_key_pair();
    std::string archive = "archive bytes \x01\x02\x03 of the new bundle";

    base::Result<void> verify_with(const std::string& signature, const std::string& announced = "1.7.0",
                                   bool require = true) {
        return verify_archive(bytes_of(archive), signature, announced, update_test::pubkey_base64(key),
                              require);
    }
};

TEST_F(Minisign, AcceptsBothAlgorithms) {
    for (bool prehashed : {true, false}) {
        SignOptions o;
        o.prehashed = prehashed;
        auto r = verify_with(update_test::sign(key, archive, o));
        EXPECT_TRUE(r) << (prehashed ? "ED: " : "Ed: ") << r.error().text;
    }
}

TEST_F(Minisign, RefusesWhatTheSignatureDoesNotCover) {
    struct Case {
        const char* what;
        std::function<std::string()> signature;  // made against `archive`
        std::string expected_text;               // empty: any failure
    };
    KeyPair other = update_test::make_key_pair();
    KeyPair same_id_other_key = update_test::make_key_pair();
    same_id_other_key.key_id = key.key_id;
    const Case cases[] = {
        {"tampered archive, prehashed", [&] { return update_test::sign(key, archive + "!"); },
         "signature verification failed"},
        {"tampered archive, legacy",
         [&] {
             SignOptions o;
             o.prehashed = false;
             return update_test::sign(key, archive.substr(1), o);
         },
         "signature verification failed"},
        {"another key with the same id", [&] { return update_test::sign(same_id_other_key, archive); },
         "signature verification failed"},
        {"tampered trusted comment",
         [&] {
             SignOptions o;
             o.shown_trusted_comment = signed_for_170 + "\tnote:changed";
             return update_test::sign(key, archive, o);
         },
         "the trusted comment's signature does not verify"},
    };
    for (const auto& c : cases) {
        auto r = verify_with(c.signature());
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text, c.expected_text) << c.what;
    }
    auto wrong_id = verify_with(update_test::sign(other, archive));
    ASSERT_FALSE(wrong_id);
    EXPECT_TRUE(wrong_id.error().text.starts_with("the signature was made with key id "))
        << wrong_id.error().text;
}

struct VersionCase {
    const char* what;
    std::string trusted_comment;
    std::string announced;
    bool require;
    std::string expected_error;  // empty: accepted
};

class SignedVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SignedVersion, ComparesTheSignedVersionWithTheAnnouncedOne) {
    const auto& c = GetParam();
    KeyPair key = update_test::make_key_pair();
    const std::string archive = "bundle";
    SignOptions o;
    o.trusted_comment = c.trusted_comment;
    auto r = verify_archive(bytes_of(archive), update_test::sign(key, archive, o), c.announced,
                            update_test::pubkey_base64(key), c.require);
    if (c.expected_error.empty()) {
        EXPECT_TRUE(r) << r.error().text;
    } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.expected_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedVersion,
    ::testing::Values(
        VersionCase{"same", signed_for_170, "1.7.0", true, ""},
        VersionCase{"leading v", "timestamp:1\tversion:v1.7.0", "1.7.0", true, ""},
        VersionCase{"first version field counts", "version:1.7.0\tversion:1.7.1", "1.7.0", true, ""},
        VersionCase{"other version", "timestamp:1\tversion:1.7.1", "1.7.0", true, wrong_version},
        VersionCase{
            "build metadata differs", "version:1.7.0+b.1", "1.7.0", true,
            "The update was signed for version 1.7.0+b.1 but the update endpoint announced version 1.7.0. "
            "The endpoint response may have been tampered with to force installing a different release."},
        VersionCase{"no version field", "timestamp:1700000000\tfile:talvenix.app.tar.gz", "1.7.0", true,
                    no_version},
        VersionCase{"version only inside another field", "file:version:1.7.0", "1.7.0", true, no_version},
        VersionCase{"no version field, not required", "timestamp:1", "1.7.0", false, ""},
        VersionCase{"unparsable, byte equal", "version:nightly", "nightly", true, ""},
        VersionCase{
            "unparsable, different", "version:nightly", "1.7.0", true,
            "The update was signed for version nightly but the update endpoint announced version 1.7.0. "
            "The endpoint response may have been tampered with to force installing a different release."}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(MinisignFiles, RefuseMalformedTexts) {
    KeyPair key = update_test::make_key_pair();
    const std::string good_sig = update_test::sign(key, "data");
    const std::string good_key = update_test::pubkey_base64(key);
    auto sig_text = *base64_decode(good_sig);
    struct Case {
        const char* what;
        std::string pubkey;
        std::string signature;
        std::string text_start;
    };
    const Case cases[] = {
        {"signature not Base64", good_key, "not base64!", "invalid Base64 text"},
        {"signature not UTF-8", good_key, update_test::base64("\xff\xfe"), "The signature "},
        {"signature of three lines", good_key,
         update_test::base64(sig_text.substr(0, sig_text.rfind('\n', sig_text.size() - 2))),
         "invalid signature"},
        {"signature without trusted comment", good_key, update_test::base64([&] {
             std::string t = sig_text;
             t.replace(t.find("\ntrusted comment: ") + 1, 17, "comment: ");
             return t;
         }()),
         "invalid signature: the third line is not a trusted comment"},
        {"key not Base64", "%%%", good_sig, "the update public key is not valid Base64"},
        {"key of one line", update_test::base64("untrusted comment: k\n"), good_sig, "invalid public key"},
        {"key line too short",
         update_test::base64("untrusted comment: k\n" + update_test::base64("Ed12345678")), good_sig,
         "invalid public key: the key line does not hold 42 bytes"},
    };
    for (const auto& c : cases) {
        std::string archive = "data";
        auto r = verify_archive(bytes_of(archive), c.signature, "1.7.0", c.pubkey, true);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().text.starts_with(c.text_start)) << c.what << ": " << r.error().text;
    }
}

TEST(Base64, OnlyTheStandardAlphabetDecodes) {
    EXPECT_EQ(base64_decode("J/Dz"), std::string("\x27\xf0\xf3"));
    // Bytes of 0x80 and above are no Base64 letters, whatever the decoder's
    // table makes of them; the message names the first one's offset.
    for (const auto& [text, offset] : std::vector<std::pair<std::string, int>>{{"J\x8a"
                                                                                "DD",
                                                                                1},
                                                                               {"\x80"
                                                                                "AAA",
                                                                                0},
                                                                               {"AAA\xff", 3},
                                                                               {"AA\xc3\xa4", 2}}) {
        auto r = base64_decode(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text, "invalid Base64 text at offset " + std::to_string(offset)) << text;
    }
}

TEST(Base64, ASignatureWithAByteAbove0x7FFailsWithTheBase64Message) {
    KeyPair key = update_test::make_key_pair();
    std::string sig = update_test::sign(key, "data");
    sig[10] = '\x80';
    std::string archive = "data";
    auto r = verify_archive(bytes_of(archive), sig, "1.7.0", update_test::pubkey_base64(key), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid Base64 text at offset 10");
}

TEST(MinisignFiles, CarriageReturnsBeforeLineFeedsAreIgnored) {
    KeyPair key = update_test::make_key_pair();
    auto crlf = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    std::string sig = update_test::base64(crlf(*base64_decode(update_test::sign(key, "data"))));
    std::string pub = update_test::base64(crlf(*base64_decode(update_test::pubkey_base64(key))));
    std::string archive = "data";
    auto r = verify_archive(bytes_of(archive), sig, "1.7.0", pub, true);
    EXPECT_TRUE(r) << r.error().text;
}

}  // namespace
}  // namespace update
