/*
 * Parses minisign public keys and signatures and verifies data against them. Key and signature
 * arrive as Base64 of the whole file text: decode_* unwraps that layer and checks UTF-8, then
 * parse_* splits the lines and decodes each Base64 line into fixed byte layouts. verify_parts
 * checks, in order, the key id, the data through a DataCheck (pure Ed25519 streamed, or Ed25519
 * over a BLAKE2b digest), and the global signature. check_signed_version then compares the signed
 * version field with the announced one.
 */
#include "update/minisign.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "base/io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "update/archive_file.h"
#include "update/ed25519.h"
#include "update/lib_sodium.h"
#include "update/version.h"

namespace update {

namespace {

// Lines split at LF, a CR before the LF dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // For "a\r\nb" this gives "a" and "b"; a CR inside a line stays.
    std::vector<std::string_view> out = base::split(text, '\n');
    for (auto& line : out)
        if (line.ends_with('\r')) line.remove_suffix(1);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    // Minisign shows key ids as the little-endian number they encode.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes go last to first, two digits each, so {0x01, 0xAB} shows as "AB01".
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 0xF];
    }
    return out;
}

// How much of an undecodable signature its message shows.
constexpr std::size_t max_shown_signature = 200;

bool known_algorithm(const std::array<std::uint8_t, 2>& a) {
    // Accepts 'E' followed by 'd' or 'D'. Which of the two is used is decided later, in
    // DataCheck::start.
    return a[0] == 'E' && (a[1] == 'd' || a[1] == 'D');
}

}  // namespace

namespace {

bool is_base64_letter(char c) {
    // '=' is allowed anywhere here; where padding may stand is left to the decoder's end check.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::string invalid_base64_at(std::size_t offset) {
    return "invalid Base64 text at offset " + std::to_string(offset);
}

}  // namespace

base::Result<std::string> base64_decode(std::string_view text) {
    // libsodium 1.0.18 looks bytes of 0x80 and above up in its table as if
    // they were ASCII, so they would decode: the alphabet is checked first.
    if (auto bad = std::ranges::find_if_not(text, is_base64_letter); bad != text.end())
        return base::fail(invalid_base64_at(static_cast<std::size_t>(bad - text.begin())));
    const SodiumApi* sodium = TRY(load_sodium());
    // Every 4 characters give at most 3 bytes, plus room for a partial group. The 56 characters of
    // a key line get 45 bytes of room for their 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // The ignore argument is null, so no character is skipped, and the decoder must consume the
    // whole text. Stopping short reports the offset it stopped at, or 0 when there is no end
    // pointer.
    if (sodium->base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                           nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return base::fail(invalid_base64_at(end ? static_cast<std::size_t>(end - text.data()) : 0));
    out.resize(len);
    return out;
}

base::Result<PublicKey> parse_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() < 2) return base::fail("invalid public key: expected a comment line and a key line");
    if (!lines[0].starts_with("untrusted comment:"))
        return base::fail("invalid public key: the first line is not an untrusted comment");
    auto raw = base64_decode(trim(lines[1]));
    if (!raw) return base::fail("invalid public key: " + raw.error().text);
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, copied below in that
    // order.
    if (raw->size() != 42) return base::fail("invalid public key: the key line does not hold 42 bytes");
    PublicKey k;
    std::memcpy(k.algorithm.data(), raw->data(), 2);
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    if (!known_algorithm(k.algorithm)) return base::fail("invalid public key: unsupported algorithm");
    return k;
}

base::Result<Signature> parse_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() < 4) return base::fail("invalid signature: expected four lines");
    if (!lines[0].starts_with("untrusted comment:"))
        return base::fail("invalid signature: the first line is not an untrusted comment");
    auto raw = base64_decode(trim(lines[1]));
    if (!raw) return base::fail("invalid signature: " + raw.error().text);
    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (raw->size() != 74) return base::fail("invalid signature: the signature line does not hold 74 bytes");
    Signature s;
    std::memcpy(s.algorithm.data(), raw->data(), 2);
    std::memcpy(s.key_id.data(), raw->data() + 2, 8);
    std::memcpy(s.signature.data(), raw->data() + 10, 64);
    if (!known_algorithm(s.algorithm)) return base::fail("invalid signature: unsupported algorithm");
    constexpr std::string_view prefix = "trusted comment: ";
    if (!lines[2].starts_with(prefix))
        return base::fail("invalid signature: the third line is not a trusted comment");
    // The trusted comment is kept untrimmed, since the global signature covers exactly these
    // bytes.
    s.trusted_comment = std::string(lines[2].substr(prefix.size()));
    auto global = base64_decode(trim(lines[3]));
    if (!global) return base::fail("invalid signature: " + global.error().text);
    if (global->size() != 64)
        return base::fail("invalid signature: the global signature does not hold 64 bytes");
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

base::Result<PublicKey> decode_public_key(std::string_view base64) {
    // The key setting is Base64 of the whole key file, whose key line is itself Base64, so the
    // text is decoded twice.
    auto text = base64_decode(trim(base64));
    if (!text) return base::fail("the update public key is not valid Base64: " + text.error().text);
    if (!base::utf8::valid(*text)) return base::fail("the update public key is not UTF-8 text once decoded");
    return parse_public_key(*text);
}

base::Result<Signature> decode_signature(std::string_view base64) {
    // An outer Base64 error is returned as it is. A decoded text that is not UTF-8 gets a message
    // quoting at most max_shown_signature of the input.
    const std::string text = TRY(base64_decode(trim(base64)));
    if (!base::utf8::valid(text))
        return base::fail(
            "The signature " + base::printable(base64, max_shown_signature) +
            " could not be decoded as text; it must be valid Base64 of the signature file's contents");
    return parse_signature(text);
}

base::Result<Blake2b> Blake2b::start() {
    Blake2b h(TRY(load_sodium()));
    // Uses no key and the largest digest size, crypto_generichash_BYTES_MAX (64 bytes).
    h.lib_->generichash_init(&h.state_, nullptr, 0, crypto_generichash_BYTES_MAX);
    return h;
}

void Blake2b::update(std::span<const std::uint8_t> bytes) {
    lib_->generichash_update(&state_, bytes.data(), bytes.size());
}

Digest Blake2b::finish() {
    Digest d{};
    lib_->generichash_final(&state_, d.data(), d.size());
    return d;
}

namespace {

// Key ids, then `data_verifies` (the signature over the data, or over its
// hash for "ED"), then the global signature.
base::Result<void> verify_parts(const PublicKey& key, const Signature& sig,
                                const std::function<base::Result<bool>()>& data_verifies) {
    const SodiumApi& sodium = *TRY(load_sodium());
    // Key ids are compared first, so a signature made with another key is named by its id instead
    // of failing as a bad signature.
    if (key.key_id != sig.key_id)
        return base::fail("the signature was made with key id " + hex(sig.key_id) +
                          ", not with the public key " + hex(key.key_id));
    // An error from data_verifies propagates; a plain false becomes the generic verification
    // failure.
    if (!TRY(data_verifies())) return base::fail("signature verification failed");
    // The global signature covers the 64 signature bytes followed by the trusted comment, so a
    // comment of "version:2.0" gives a 75-byte message.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (sodium.sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return base::fail("the trusted comment's signature does not verify");
    return {};
}

}  // namespace

base::Result<DataCheck> DataCheck::start(const PublicKey& key, const Signature& sig) {
    // is_prehashed picks the state: a BLAKE2b hasher, or else an Ed25519 verifier that takes the
    // data as it comes.
    if (is_prehashed(sig)) return DataCheck(key, sig, TRY(Blake2b::start()));
    return DataCheck(key, sig, TRY(Ed25519Verifier::start(sig.signature, key.key)));
}

void DataCheck::update(std::span<const std::uint8_t> bytes) {
    // Each piece goes to whichever state start chose, so data may be fed in any split.
    std::visit([&](auto& state) { state.update(bytes); }, state_);
}

base::Result<bool> DataCheck::finish() {
    // The Ed25519 path decides by itself, while the BLAKE2b path verifies a detached signature
    // over the finished digest.
    if (auto* verifier = std::get_if<Ed25519Verifier>(&state_)) return verifier->finish();
    const Digest digest = std::get<Blake2b>(state_).finish();
    const SodiumApi& sodium = *TRY(load_sodium());
    return sodium.sign_verify_detached(signature_.data(), digest.data(), digest.size(), key_.data()) == 0;
}

base::Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
    return verify_parts(key, sig, [&]() -> base::Result<bool> {
        auto check = TRY(DataCheck::start(key, sig));
        check.update(data);
        return check.finish();
    });
}

base::Result<void> check_signed_version(std::string_view comment, std::string_view announced, bool require) {
    std::optional<std::string_view> field;
    std::size_t start = 0;
    // The trusted comment is split at tabs, and the first field starting with version: wins; for
    // "timestamp:5\tversion:1.2.0" that is "version:1.2.0". Testing start <= size lets an empty
    // last field after a trailing tab be looked at too.
    while (start <= comment.size()) {
        std::size_t tab = comment.find('\t', start);
        std::string_view f =
            comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (f.starts_with("version:")) {
            field = f;
            break;
        }
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (!field) {
        if (!require) return {};
        return base::fail(
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    }
    const std::string_view signed_text = field->substr(std::string_view("version:").size());
    auto s = Version::parse_lenient(signed_text);
    auto a = Version::parse_lenient(announced);
    // When both texts parse as versions they compare as versions; otherwise only identical text
    // matches.
    const bool same = (s && a) ? *s == *a : signed_text == announced;
    if (same) return {};
    return base::fail(
        "The update was signed for version " + std::string(signed_text) +
        " but the update endpoint announced version " + std::string(announced) +
        ". The endpoint response may have been tampered with to force installing a different release.");
}

base::Result<void> verify_archive(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                  std::string_view announced_version, std::string_view pubkey_base64,
                                  bool require_signed_version) {
    // Both inputs are decoded before any signature work, and the version check runs only on a
    // comment whose global signature verified.
    const PublicKey key = TRY(decode_public_key(pubkey_base64));
    const Signature sig = TRY(decode_signature(signature_base64));
    TRY(verify(key, sig, data));
    return check_signed_version(sig.trusted_comment, announced_version, require_signed_version);
}

}  // namespace update

namespace update {

namespace {

// Hands the whole file to `consume`, one bounded piece after another.
base::Result<void> read_through(const ArchiveFile& file,
                                const std::function<void(std::span<const std::uint8_t>)>& consume) {
    // A 1 MiB buffer bounds memory whatever the file size, so a 3 MiB file takes at least three
    // reads.
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t at = 0;
    while (at < file.size()) {
        const ssize_t n = ::pread(file.fd(), buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // A zero read before file.size() bytes means the file is shorter than its recorded size.
        if (n <= 0)
            return base::fail("cannot read the downloaded update: " +
                              (n < 0 ? base::os_message(errno) : std::string("it is cut short")));
        consume({buffer.data(), static_cast<std::size_t>(n)});
        at += static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace

base::Result<void> verify_archive(const ArchiveFile& file, DataCheck* fed, std::string_view signature_base64,
                                  std::string_view announced_version, std::string_view pubkey_base64,
                                  bool require_signed_version) {
    const PublicKey key = TRY(decode_public_key(pubkey_base64));
    const Signature sig = TRY(decode_signature(signature_base64));
    TRY(verify_parts(key, sig, [&]() -> base::Result<bool> {
        // When fed is given, the file is not read at all, and the result rests on the bytes
        // already passed to fed.
        if (fed) return fed->finish();
        auto check = TRY(DataCheck::start(key, sig));
        TRY(read_through(file, [&](auto piece) { check.update(piece); }));
        return check.finish();
    }));
    return check_signed_version(sig.trusted_comment, announced_version, require_signed_version);
}

}  // namespace update
