#pragma once

// The few parts of a URL that origin checks need. Scheme, host and port are
// read as the URL Standard reads them, which is what WebKit does, or not at
// all: a URL never names another origin here than in the engine. Paths,
// queries and fragments are kept as written (backslashes in the path of an
// http-like URL become slashes); they are not normalised.

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct UrlParts {
    std::string scheme;            // lower-case
    std::string host;              // serialised: see parse_host
    std::optional<unsigned> port;  // explicit, or the scheme's default
    std::string path;              // as written, may be empty
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_authority = false;  // "scheme://..."
};

// Nothing when the text is not an absolute URL, or its host or port is not
// one that the standard reads the same.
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
