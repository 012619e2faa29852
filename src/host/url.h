#pragma once

// The few parts of a URL that origin checks need. Deliberately small: it
// splits an absolute URL, lower-cases scheme and host and fills in the
// scheme's default port; it does not normalise paths.

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct UrlParts {
    std::string scheme;            // lower-case
    std::string host;              // lower-case; IPv6 keeps its brackets
    std::optional<unsigned> port;  // explicit, or the scheme's default
    std::string path;              // as written, may be empty
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_authority = false;  // "scheme://..."
};

// Nothing when the text is not an absolute URL or its port is not a number.
std::optional<UrlParts> parse_url(std::string_view url);

// Both are URLs with an authority and the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// "scheme://host[:port]" with the port left out when it is the default.
std::string origin_of(const UrlParts& url);
// The same for a URL text; empty when it has no origin.
std::string origin_of(std::string_view url);

// The URL with its query replaced by `query`; path and fragment stay.
std::string with_query(std::string_view url, std::string_view query);

}  // namespace host
