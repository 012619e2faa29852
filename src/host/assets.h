#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Resolves a local request path against the embedded assets: a trailing "/"
// is dropped, the path percent-decoded, empty means index.html; then the path,
// path + ".html", path + "/index.html", and last index.html itself.
// Gives the asset key ("/index.html") or nothing when even index.html is absent.
std::optional<std::string> resolve_asset(const std::map<std::string, std::string_view>& assets,
                                         std::string_view request_path);

}  // namespace host
