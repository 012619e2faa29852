#pragma once

// Ed25519 verification of a message that is read piece by piece: libsodium's
// own verification wants the whole message in memory at once, and the legacy
// minisign form signs the archive itself.

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "update/lib_sodium.h"

namespace update {

class Ed25519Verifier {
public:
    static base::Result<Ed25519Verifier> start(const std::array<std::uint8_t, 64>& signature,
                                               const std::array<std::uint8_t, 32>& public_key);
    void update(std::span<const std::uint8_t> bytes);
    // True when the signature holds for everything given to update().
    bool finish();

private:
    Ed25519Verifier(const SodiumApi* lib, const std::array<std::uint8_t, 64>& signature,
                    const std::array<std::uint8_t, 32>& public_key)
        : lib_(lib), signature_(signature), public_key_(public_key) {}
    const SodiumApi* lib_;
    std::array<std::uint8_t, 64> signature_;
    std::array<std::uint8_t, 32> public_key_;
    crypto_hash_sha512_state state_{};
};

}  // namespace update
