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
};

// Loads the library once (thread safe; later calls return the same table or
// the same error). sodium_init has succeeded when this succeeds.
base::Result<const SodiumApi*> load_sodium();

}  // namespace update
