#pragma once

// libsodium, loaded on first use: only update verification needs it.

#include <sodium.h>

#include "base/result.h"

namespace update {

struct SodiumApi {
    decltype(&::sodium_init) init = nullptr;
    decltype(&::sodium_base642bin) base642bin = nullptr;
    decltype(&::crypto_generichash) generichash = nullptr;
    decltype(&::crypto_generichash_init) generichash_init = nullptr;
    decltype(&::crypto_generichash_update) generichash_update = nullptr;
    decltype(&::crypto_generichash_final) generichash_final = nullptr;
    decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
    // For an Ed25519 signature over data that is read piece by piece.
    decltype(&::crypto_hash_sha512_init) sha512_init = nullptr;
    decltype(&::crypto_hash_sha512_update) sha512_update = nullptr;
    decltype(&::crypto_hash_sha512_final) sha512_final = nullptr;
    decltype(&::crypto_core_ed25519_is_valid_point) ed25519_is_valid_point = nullptr;
    decltype(&::crypto_core_ed25519_scalar_reduce) ed25519_scalar_reduce = nullptr;
    decltype(&::crypto_core_ed25519_sub) ed25519_sub = nullptr;
    decltype(&::crypto_scalarmult_ed25519_noclamp) ed25519_mul_noclamp = nullptr;
    decltype(&::crypto_scalarmult_ed25519_base_noclamp) ed25519_mul_base_noclamp = nullptr;
};

// Loads the library once (thread safe; later calls return the same table or
// the same error). sodium_init has succeeded when this succeeds.
base::Result<const SodiumApi*> load_sodium();

}  // namespace update
