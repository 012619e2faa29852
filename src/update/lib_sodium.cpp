/*
 * Builds the libsodium function table on first use. It opens the library, resolves every field of
 * SodiumApi, including the low-level Ed25519 point and scalar operations, and runs sodium_init
 * before the table is handed out.
 */
#include "update/lib_sodium.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<SodiumApi> open_sodium() {
    const auto lib = TRY(SharedLibrary::open("libsodium.so.23", "libsodium"));
    SodiumApi api;
    // The whole list is resolved before TRY checks each result, so the reported symbol is the
    // first missing one in list order.
    for (auto r : {lib.resolve("sodium_init", api.init), lib.resolve("sodium_base642bin", api.base642bin),
                   lib.resolve("crypto_generichash", api.generichash),
                   lib.resolve("crypto_generichash_init", api.generichash_init),
                   lib.resolve("crypto_generichash_update", api.generichash_update),
                   lib.resolve("crypto_generichash_final", api.generichash_final),
                   lib.resolve("crypto_sign_verify_detached", api.sign_verify_detached),
                   lib.resolve("crypto_hash_sha512_init", api.sha512_init),
                   lib.resolve("crypto_hash_sha512_update", api.sha512_update),
                   lib.resolve("crypto_hash_sha512_final", api.sha512_final),
                   lib.resolve("crypto_core_ed25519_is_valid_point", api.ed25519_is_valid_point),
                   lib.resolve("crypto_core_ed25519_scalar_reduce", api.ed25519_scalar_reduce),
                   lib.resolve("crypto_core_ed25519_sub", api.ed25519_sub),
                   lib.resolve("crypto_scalarmult_ed25519_noclamp", api.ed25519_mul_noclamp),
                   lib.resolve("crypto_scalarmult_ed25519_base_noclamp", api.ed25519_mul_base_noclamp)})
        TRY(r);
    // sodium_init returns 1 when the library was already initialised, which is success too; only a
    // negative value fails.
    if (api.init() < 0) return base::fail("could not load libsodium: sodium_init failed");
    return api;
}

}  // namespace

base::Result<const SodiumApi*> load_sodium() { return load_once<open_sodium>(); }

}  // namespace update
