/*
 * Builds the curl function table on first use. It opens the library, resolves every field of
 * CurlApi, then runs global initialisation, so load_curl hands out a table only after
 * curl_global_init has succeeded.
 */
#include "update/lib_curl.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<CurlApi> open_curl() {
    const auto lib = TRY(SharedLibrary::open("libcurl.so.4", "libcurl"));
    CurlApi api;
    // All resolves run before any result is checked, and the first failure in list order is
    // returned, so global_init is never called on a partial table.
    for (auto r :
         {lib.resolve("curl_global_init", api.global_init), lib.resolve("curl_easy_init", api.easy_init),
          lib.resolve("curl_easy_cleanup", api.easy_cleanup),
          lib.resolve("curl_easy_perform", api.easy_perform),
          lib.resolve("curl_easy_strerror", api.easy_strerror),
          lib.resolve("curl_easy_setopt", api.easy_setopt),
          lib.resolve("curl_easy_getinfo", api.easy_getinfo),
          lib.resolve("curl_slist_append", api.slist_append),
          lib.resolve("curl_slist_free_all", api.slist_free_all), lib.resolve("curl_url", api.url),
          lib.resolve("curl_url_cleanup", api.url_cleanup), lib.resolve("curl_url_set", api.url_set),
          lib.resolve("curl_url_get", api.url_get), lib.resolve("curl_url_strerror", api.url_strerror),
          lib.resolve("curl_free", api.free)})
        TRY(r);
    // Not thread safe in libcurl, so it runs here, inside the one-time load.
    if (const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        return base::fail(std::string("could not load libcurl: ") + api.easy_strerror(rc));
    // Reached only after curl_global_init returned CURLE_OK.
    return api;
}

}  // namespace

base::Result<const CurlApi*> load_curl() { return load_once<open_curl>(); }

}  // namespace update
