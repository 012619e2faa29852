#include "update/lib_sodium.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<SodiumApi> open_sodium() {
    const auto lib = TRY(SharedLibrary::open("libsodium.so.23", "libsodium"));
    SodiumApi api;
    for (auto r : {lib.resolve("sodium_init", api.init), lib.resolve("sodium_base642bin", api.base642bin),
                   lib.resolve("crypto_generichash", api.generichash),
                   lib.resolve("crypto_generichash_init", api.generichash_init),
                   lib.resolve("crypto_generichash_update", api.generichash_update),
                   lib.resolve("crypto_generichash_final", api.generichash_final),
                   lib.resolve("crypto_sign_verify_detached", api.sign_verify_detached)})
        TRY(r);
    if (api.init() < 0) return base::fail("could not load libsodium: sodium_init failed");
    return api;
}

}  // namespace

base::Result<const SodiumApi*> load_sodium() {
    static const base::Result<SodiumApi> loaded = open_sodium();
    return address_of(loaded);
}

}  // namespace update
