#include "host/assets.h"

namespace host {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits is kept as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

}  // namespace

std::optional<std::string> resolve_asset(const std::map<std::string, std::string_view>& assets,
                                         std::string_view request_path) {
    // Query and fragment belong to the page, not to the lookup.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty() || path == "/") path = "index.html";
    if (!path.starts_with('/')) path.insert(path.begin(), '/');

    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (assets.contains(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace host
