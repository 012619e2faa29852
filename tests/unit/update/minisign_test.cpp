/*
 * Tests verify_archive, which checks a minisign signature over an archive against a Base64 public
 * key and against the version the update endpoint announced. Each test signs data with the
 * update_test helpers (key pairs, prehashed or legacy signing, trusted comments, hooks that alter
 * the raw signature bytes). It then tampers with the data, the signature, the trusted comment or
 * the text framing, and pins the exact error text. For legacy signatures, libsodium's own detached
 * verify is the reference verdict. The remaining tests bound peak memory while verifying a large
 * archive file, and fix the strict Base64 alphabet and the tolerance for CRLF line ends.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support.h"
#include "update/archive_file.h"

namespace update {
namespace {

using update_test::KeyPair;
using update_test::SignOptions;

// Views the string's characters as bytes without copying, so the span is only valid while s is
// alive and unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Tab-separated key:value fields; verify_archive compares the version field with the announced
// version.
const std::string signed_for_170 = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:1.7.0";
// Exact refusal text when the signed version 1.7.1 differs from the announced 1.7.0.
const std::string wrong_version =
    "The update was signed for version 1.7.1 but the update endpoint announced version 1.7.0. The endpoint "
    "response "
    "may have been tampered with to force installing a different release.";
// Exact refusal text when a version is required but the trusted comment has no version field.
const std::string no_version =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
    "requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

class Minisign : public ::testing::Test {
protected:
    // A fresh key pair for each test, so a signature made in one test never matches another test's
    // key.
    KeyPair key = update_test::make_key_pair();
    // Contains non-printable bytes, so the data is not plain text.
    std::string archive = "archive bytes \x01\x02\x03 of the new bundle";

    // The defaults describe a release announced as 1.7.0 with the signed version required, so each
    // test passes only what it varies.
    base::Result<void> verify_with(const std::string& signature, const std::string& announced = "1.7.0",
                                   bool require = true) {
        return verify_archive(bytes_of(archive), signature, announced, update_test::pubkey_base64(key),
                              require);
    }
};

TEST_F(Minisign, AcceptsBothAlgorithms) {
    // Minisign's prehashed algorithm ("ED") signs a BLAKE2b-512 hash of the data, while the legacy
    // one ("Ed") signs the raw bytes. Both must verify.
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
    // A key with its own id; it is checked after the table because its message names key ids that
    // change on every run.
    KeyPair other = update_test::make_key_pair();
    KeyPair same_id_other_key = update_test::make_key_pair();
    // Copying the id gets this key past the key-id check, so the refusal can only come from the
    // signature itself.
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
             // The trusted comment written into the signature text gains a field, so the global
             // signature over the signature and its comment no longer matches.
             o.shown_trusted_comment = signed_for_170 + "\tnote:changed";
             return update_test::sign(key, archive, o);
         },
         "the trusted comment's signature does not verify"},
    };
    // Every case must fail, and with exactly its expected message.
    for (const auto& c : cases) {
        auto r = verify_with(c.signature());
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text, c.expected_text) << c.what;
    }
    // Only the prefix is compared, because the rest of the message names generated key ids.
    auto wrong_id = verify_with(update_test::sign(other, archive));
    ASSERT_FALSE(wrong_id);
    EXPECT_TRUE(wrong_id.error().text.starts_with("the signature was made with key id "))
        << wrong_id.error().text;
}

// The group order of Ed25519, little-endian.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Case by case, the legacy path must accept exactly what crypto_sign_verify_detached accepts for
// the same 64 bytes, both for in-memory bytes and for an ArchiveFile.
TEST(MinisignLegacy, AcceptsAndRefusesExactlyWhatLibsodiumDoes) {
    KeyPair key = update_test::make_key_pair();
    const std::string archive(300'000, 'a');
    using Alter = std::function<void(std::array<std::uint8_t, 64>&)>;
    // The alter hooks edit the 64-byte Ed25519 signature: bytes 0 to 31 hold R and bytes 32 to 63
    // hold S.
    const struct {
        const char* what;
        Alter alter;
        std::string signed_data;
    } cases[] = {
        {"as signed", nullptr, archive},
        {"other data", nullptr, archive + "b"},
        {"one bit of R", [](auto& s) { s[3] ^= 0x10; }, archive},
        {"one bit of S", [](auto& s) { s[40] ^= 0x01; }, archive},
        // S + L is the same scalar but not its canonical form.
        {"S not reduced",
         [](auto& s) {
             // Adds group_order to S byte by byte, little-endian, carrying each overflow. For
             // example, 0xf0 + 0x20 = 0x110 stores 0x10 and carries 1. The carry out of the top
             // byte is dropped.
             unsigned carry = 0;
             for (std::size_t i = 0; i < 32; ++i) {
                 carry += s[32 + i] + group_order[i];
                 s[32 + i] = static_cast<std::uint8_t>(carry);
                 carry >>= 8;
             }
         },
         archive},
        {"S zero", [](auto& s) { std::fill(s.begin() + 32, s.end(), 0); }, archive},
        {"R the neutral point",
         [](auto& s) {
             std::fill(s.begin(), s.begin() + 32, 0);
             s[0] = 1;
         },
         archive},
    };
    for (const auto& c : cases) {
        SignOptions o;
        o.prehashed = false;
        // Receives the exact signature bytes written into the text, after any alteration, so
        // libsodium judges the same bytes verify_archive sees.
        std::array<std::uint8_t, 64> used{};
        o.alter_signature = [&](std::array<std::uint8_t, 64>& s) {
            if (c.alter) c.alter(s);
            used = s;
        };
        // In the "other data" case, the signature covers archive + "b", while both verifiers below
        // are given archive alone.
        const std::string sig = update_test::sign(key, c.signed_data, o);
        const bool libsodium =
            crypto_sign_verify_detached(used.data(), reinterpret_cast<const unsigned char*>(archive.data()),
                                        archive.size(), key.public_key.data()) == 0;
        auto r = verify_archive(bytes_of(archive), sig, "1.7.0", update_test::pubkey_base64(key), true);
        EXPECT_EQ(bool(r), libsodium) << c.what << ": " << (r ? "accepted" : r.error().text);
        // Every refusal, whatever its cause, carries the same generic message.
        if (!r) {
            EXPECT_EQ(r.error().text, "signature verification failed") << c.what;
        }
        // The same verdict is required when the archive is read from a file.
        auto file = update_test::archive_file(archive);
        auto from_file = verify_archive(file, nullptr, sig, "1.7.0", update_test::pubkey_base64(key), true);
        EXPECT_EQ(bool(from_file), libsodium) << c.what << ", from the file";
    }
}

// The most memory this process has held, in kB, since the last reset.
long peak_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // std::stol skips the spaces after "VmHWM:" and stops at " kB". If the line is absent, the
    // result is -1.
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// Verifying a 96 MiB archive file must not raise the process's peak memory by anything close to
// the archive's size.
TEST(MinisignLegacy, AnArchiveFileIsVerifiedInBoundedMemory) {
    KeyPair key = update_test::make_key_pair();
    auto file = ArchiveFile::create(std::filesystem::temp_directory_path());
    ASSERT_TRUE(file) << file.error().text;
    std::vector<std::uint8_t> block(1 << 20);
    constexpr int mib = 96;
    for (int i = 0; i < mib; ++i) {
        // Each 1 MiB block gets its own fill byte. The value wraps modulo 256, so block 40 gives
        // 281, which stores 25.
        std::fill(block.begin(), block.end(), static_cast<std::uint8_t>(i * 7 + 1));
        ASSERT_TRUE(file->append(block));
    }
    std::string sig;
    {
        // Signing needs the whole archive at once; verifying must not.
        void* p = ::mmap(nullptr, file->size(), PROT_READ, MAP_PRIVATE, file->fd(), 0);
        ASSERT_NE(p, MAP_FAILED);
        SignOptions o;
        o.prehashed = false;
        sig = update_test::sign(key, {static_cast<const char*>(p), file->size()}, o);
        ::munmap(p, file->size());
    }
    // On Linux, writing 5 to clear_refs resets VmHWM to the current resident size, so the later
    // reading measures only verification.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = peak_kb();
    auto r = verify_archive(*file, nullptr, sig, "1.7.0", update_test::pubkey_base64(key), true);
    const long growth = peak_kb() - before;
    ASSERT_TRUE(r) << r.error().text;
    // The bound of 24 MiB is a quarter of the archive, so verification cannot hold the whole file
    // in memory at once.
    EXPECT_LT(growth, 24 * 1024) << "the peak grew by " << growth << " kB for a " << mib << " MiB archive";
}

struct VersionCase {
    const char* what;
    std::string trusted_comment;
    std::string announced;
    bool require;
    std::string expected_error;  // empty: accepted
};

class SignedVersion : public ::testing::TestWithParam<VersionCase> {};

// The key and archive are fixed, and only the trusted comment, the announced version and the
// require flag vary.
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

// From the cases: a leading v on the signed version is ignored, only the first version field
// counts, and build metadata is compared. The field name must open a field, an unparsable version
// must match byte for byte, and require false accepts a missing version.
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
        // Test names may only hold letters, digits and underscores, so other characters become
        // '_'. For example, "leading v" becomes "leading_v".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(MinisignFiles, RefuseMalformedTexts) {
    KeyPair key = update_test::make_key_pair();
    const std::string good_sig = update_test::sign(key, "data");
    const std::string good_key = update_test::pubkey_base64(key);
    // The decoded text of a valid signature, with lines separated by '\n'. It is cut and edited
    // below to build malformed signatures.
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
             // Replaces the 17 characters of "trusted comment: " that follow the newline, so the
             // third line no longer has the required prefix.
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
    // Each case is matched by its message prefix only, because some messages go on to quote
    // details.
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
        // The literals are split, as in "J\x8a" "DD", because a hex escape would otherwise swallow
        // the D characters that follow it.
        auto r = base64_decode(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text, "invalid Base64 text at offset " + std::to_string(offset)) << text;
    }
}

TEST(Base64, ASignatureWithAByteAbove0x7FFailsWithTheBase64Message) {
    KeyPair key = update_test::make_key_pair();
    std::string sig = update_test::sign(key, "data");
    // The offset in the message counts bytes of the Base64 text as given, here the altered byte
    // 10.
    sig[10] = '\x80';
    std::string archive = "data";
    auto r = verify_archive(bytes_of(archive), sig, "1.7.0", update_test::pubkey_base64(key), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid Base64 text at offset 10");
}

TEST(MinisignFiles, CarriageReturnsBeforeLineFeedsAreIgnored) {
    KeyPair key = update_test::make_key_pair();
    // Turns each '\n' into "\r\n". Both the signature and the key are rebuilt this way, so every
    // line of each ends in CRLF.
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
