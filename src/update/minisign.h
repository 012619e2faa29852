#pragma once

// Minisign public keys and signatures, as Base64 of the key or signature
// file, and verification of an archive against them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "update/ed25519.h"
#include "update/lib_sodium.h"

namespace update {

struct PublicKey {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 2> algorithm{};  // "Ed" legacy or "ED" prehashed
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard Base64 with padding.
base::Result<std::string> base64_decode(std::string_view text);

// The key or signature file's text (not Base64).
base::Result<PublicKey> parse_public_key(std::string_view file_text);
base::Result<Signature> parse_signature(std::string_view file_text);

// Base64 of the file, then UTF-8 text, then the file.
base::Result<PublicKey> decode_public_key(std::string_view base64);
base::Result<Signature> decode_signature(std::string_view base64);

using Digest = std::array<std::uint8_t, 64>;

// BLAKE2b-512 over data given piece by piece, for the prehashed ("ED") form.
class Blake2b {
public:
    static base::Result<Blake2b> start();
    void update(std::span<const std::uint8_t> bytes);
    Digest finish();

private:
    explicit Blake2b(const SodiumApi* lib) : lib_(lib) {}
    const SodiumApi* lib_;
    crypto_generichash_state state_{};
};

inline bool is_prehashed(const Signature& sig) { return sig.algorithm[1] == 'D'; }

// The signature over the data, checked as the data goes by piece by piece:
// BLAKE2b-512 for the prehashed form, Ed25519 over the data itself for the
// legacy form. Memory stays the same whatever the data's size.
class DataCheck {
public:
    static base::Result<DataCheck> start(const PublicKey& key, const Signature& sig);
    void update(std::span<const std::uint8_t> bytes);
    // True when the signature holds for everything given to update().
    base::Result<bool> finish();

private:
    DataCheck(const PublicKey& key, const Signature& sig, std::variant<Blake2b, Ed25519Verifier> state)
        : key_(key.key), signature_(sig.signature), state_(std::move(state)) {}
    std::array<std::uint8_t, 32> key_;
    std::array<std::uint8_t, 64> signature_;
    std::variant<Blake2b, Ed25519Verifier> state_;
};

// Key ids, the signature over the data (or its BLAKE2b-512 hash for "ED"), then
// the global signature over signature bytes + trusted comment.
base::Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// The version named by the trusted comment must be the announced one.
base::Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                                        bool require_signed_version);

class ArchiveFile;

// All of the above for a downloaded archive file: with `fed`, a check that
// has seen the whole file go by while it was written, or else reading the
// file piece by piece.
base::Result<void> verify_archive(const ArchiveFile& file, DataCheck* fed, std::string_view signature_base64,
                                  std::string_view announced_version, std::string_view pubkey_base64,
                                  bool require_signed_version);

// All of the above for an archive in memory.
base::Result<void> verify_archive(std::span<const std::uint8_t> data, std::string_view signature_base64,
                                  std::string_view announced_version, std::string_view pubkey_base64,
                                  bool require_signed_version);

}  // namespace update
