#include "host/url.h"

#include <algorithm>

#include "base/text.h"

namespace host {
namespace {

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::ranges::all_of(
        s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
    UrlParts out;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
    out.scheme = base::ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        out.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        out.has_authority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        out.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
        // Credentials are not part of the origin: "http://a@b/" is host b.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const auto c = authority.find(':'); c != std::string_view::npos) {
            // The first colon ends the host: a host without brackets holds
            // none, so "a:1:" has the port "1:", which is refused below.
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        out.host = base::ascii_lower(host);
        if (!port.empty()) {
            if (port.size() > 5 ||
                !std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); })) {
                return std::nullopt;
            }
            const unsigned value = static_cast<unsigned>(std::stoul(std::string(port)));
            if (value > 65535) return std::nullopt;
            out.port = value;
        } else {
            out.port = default_port(out.scheme);
        }
    } else {
        out.path = std::string(rest);
    }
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
