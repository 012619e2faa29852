#pragma once

// zlib, loaded on first use: only installing an update inflates anything.

#include <zlib.h>

#include "base/result.h"

namespace update {

struct ZlibApi {
    decltype(&::inflateInit2_) inflate_init2 = nullptr;
    decltype(&::inflate) inflate = nullptr;
    decltype(&::inflateReset) inflate_reset = nullptr;
    decltype(&::inflateEnd) inflate_end = nullptr;
};

// Loads the library once (thread safe; later calls return the same table or
// the same error).
base::Result<const ZlibApi*> load_zlib();

}  // namespace update
