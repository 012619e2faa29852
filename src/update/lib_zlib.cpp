/*
 * Opens zlib on first use and resolves its four inflate entry points. inflateInit2_ is the
 * function behind the inflateInit2 macro and takes the version and the stream size.
 */
#include "update/lib_zlib.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<ZlibApi> open_zlib() {
    const auto lib = TRY(SharedLibrary::open("libz.so.1", "zlib"));
    ZlibApi z;
    for (auto r : {lib.resolve("inflateInit2_", z.inflate_init2), lib.resolve("inflate", z.inflate),
                   lib.resolve("inflateReset", z.inflate_reset), lib.resolve("inflateEnd", z.inflate_end)})
        TRY(r);
    return z;
}

}  // namespace

base::Result<const ZlibApi*> load_zlib() { return load_once<open_zlib>(); }

}  // namespace update
