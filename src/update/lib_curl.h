#pragma once

// libcurl, loaded on first use: only update checks need it, and mapping it
// (with the libraries it pulls in) at start-up would delay the first paint.

#include <curl/curl.h>

#include "base/result.h"

namespace update {

struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    // Variadic, as in the library: pass exactly the argument types its
    // documentation gives for each option (long, pointers, callbacks).
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// Loads the library once (thread safe; later calls return the same table or
// the same error). curl_global_init has run when this succeeds.
base::Result<const CurlApi*> load_curl();

}  // namespace update
