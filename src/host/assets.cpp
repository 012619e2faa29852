/*
 * Maps a page's request path to a key of the embedded asset map, trying HTML variants of the path
 * and falling back to the root index page.
 */
#include "host/assets.h"

#include "base/text.h"

namespace host {

std::optional<std::string> resolve_asset(const std::map<std::string, std::string_view>& assets,
                                         std::string_view request_path) {
    // Query and fragment belong to the page, not to the lookup.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    // Only one trailing slash goes; a bare "/" becomes empty here and so ends up as index.html
    // below.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = base::percent_decode(request_path);
    if (path.empty() || path == "/") path = "index.html";
    if (!path.starts_with('/')) path.insert(path.begin(), '/');

    // Tried in this order, e.g. "/docs/?x=1" tries "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html".
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (assets.contains(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace host
