#include "host/url.h"

#include <algorithm>

#include "base/text.h"
#include "host/url_host.h"

namespace host {
namespace {

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The schemes whose URLs the standard reads with its own rules: a backslash
// is a slash, the host is a domain or an address, and one is always there.
bool special_scheme(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::ranges::all_of(
        s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The text the standard reads: no C0 control or space at either end, and no
// tab or newline anywhere.
std::string cleaned(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// Digits only, leading zeros allowed; none at all is the default port.
bool read_port(std::string_view text, std::optional<unsigned> fallback, std::optional<unsigned>& port) {
    if (text.empty()) {
        port = fallback;
        return true;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    port = value;
    return true;
}

// Host and port of an authority whose credentials are gone. The first colon
// outside brackets starts the port; a file URL has none.
bool read_host_and_port(std::string_view authority, bool special, bool file, UrlParts& out) {
    std::string_view host_text = authority;
    std::string_view port_text;
    if (!file) {
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            if (authority[i] == ']') in_brackets = false;
            if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                if (host_text.empty()) return false;
                break;
            }
        }
    }
    if (host_text.empty()) {
        // Only a file URL and the other schemes may have an empty host.
        if (special && !file) return false;
        out.host.clear();
    } else {
        auto host = parse_host(host_text, special);
        if (!host) return false;
        out.host = file && *host == "localhost" ? std::string() : std::move(*host);
    }
    return read_port(port_text, default_port(out.scheme), out.port);
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view input) {
    const std::string url = cleaned(input);
    UrlParts out;
    const auto colon = url.find(':');
    if (colon == std::string::npos || !valid_scheme(std::string_view(url).substr(0, colon)))
        return std::nullopt;
    out.scheme = base::ascii_lower(std::string_view(url).substr(0, colon));
    std::string_view rest = std::string_view(url).substr(colon + 1);

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        out.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    const bool special = special_scheme(out.scheme);
    const bool file = out.scheme == "file";
    const auto slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    std::size_t slashes = 0;
    while (slashes < rest.size() && slash(rest[slashes])) ++slashes;
    if (special && !file) {
        // However many slashes of either kind follow the scheme, the
        // authority comes next: "http:/\\a" and "http:a" are host a.
        out.has_authority = true;
        rest.remove_prefix(slashes);
    } else if (slashes >= 2) {
        out.has_authority = true;
        rest.remove_prefix(2);
    }
    if (!out.has_authority) {
        out.path = std::string(rest);
        return out;
    }

    const auto end = std::ranges::find_if(rest, slash);
    std::string_view authority(rest.begin(), end);
    out.path = std::string(end, rest.end());
    if (special) std::ranges::replace(out.path, '\\', '/');
    // Credentials are not part of the origin: "http://a@b/" is host b. The
    // file scheme has none: there an "@" is a forbidden code point.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos && !file) {
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }
    if (!read_host_and_port(authority, special, file, out)) return std::nullopt;
    return out;
}

bool same_origin(std::string_view a, std::string_view b) {
    const auto p = parse_url(a);
    const auto q = parse_url(b);
    return p && q && p->has_authority && q->has_authority && p->scheme == q->scheme && p->host == q->host &&
           p->port == q->port;
}

std::string origin_of(const UrlParts& url) {
    std::string out = url.scheme + "://" + url.host;
    if (url.port && url.port != default_port(url.scheme)) out += ":" + std::to_string(*url.port);
    return out;
}

std::string origin_of(std::string_view url) {
    const auto parts = parse_url(url);
    return parts && parts->has_authority ? origin_of(*parts) : std::string();
}

std::string with_query(std::string_view url, std::string_view query) {
    std::string_view fragment;
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash);
        url = url.substr(0, hash);
    }
    if (auto q = url.find('?'); q != std::string_view::npos) url = url.substr(0, q);
    std::string out(url);
    out += '?';
    out += query;
    out += fragment;
    return out;
}

}  // namespace host
