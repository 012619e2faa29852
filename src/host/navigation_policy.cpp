#include "host/navigation_policy.h"

#include "host/core.h"
#include "host/url.h"

namespace host {
namespace {

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The same document: the fragment aside, and an empty path read as "/", as
// WebKit writes the URLs it was given.
bool same_document(std::string_view a, std::string_view b) {
    const auto p = parse_url(a);
    const auto q = parse_url(b);
    if (!p || !q) return false;
    auto path = [](const UrlParts& u) {
        return u.has_authority && u.path.empty() ? std::string("/") : u.path;
    };
    return p->scheme == q->scheme && p->has_authority == q->has_authority && p->host == q->host &&
           p->port == q->port && path(*p) == path(*q) && p->query == q->query;
}

bool is_local(const UrlParts& url) { return url.scheme == parse_url(Core::local_origin)->scheme; }

// A web URL of the shell's own origin.
bool at_shell_origin(const ShellTarget& shell, const UrlParts& url) {
    return is_web(url.scheme) && url.has_authority && !shell.origin().empty() &&
           origin_of(url) == shell.origin();
}

}  // namespace

void ShellTarget::loading(std::string_view url) {
    url_ = url;
    origin_ = origin_of(url);
}

bool navigation_allowed(const ShellTarget& shell, std::string_view url) {
    if (same_document(url, shell.url())) return true;
    const auto parts = parse_url(url);
    if (!parts) return false;
    // Frames of a local page may hold local pages; all of them are the
    // application's own. The top frame takes only the exact target (at the answer).
    if (is_local(*parts)) return parts->has_authority && origin_of(*parts) == shell.origin();
    if (is_web(parts->scheme) || parts->scheme == "blob" || parts->scheme == "data") return true;
    // Frames start out blank or from their srcdoc.
    return parts->scheme == "about" && (parts->path == "blank" || parts->path == "srcdoc");
}

bool response_allowed(const ShellTarget& shell, const Response& response) {
    if (!response.top_frame) return !response.download;
    if (same_document(response.url, shell.url())) return true;
    const auto parts = parse_url(response.url);
    return parts && at_shell_origin(shell, *parts);
}

bool download_allowed(const ShellTarget& shell, std::string_view url) {
    auto parts = parse_url(url);
    // blob:<origin>/<id> belongs to the origin that made it.
    if (parts && parts->scheme == "blob" && !parts->has_authority) parts = parse_url(parts->path);
    return parts && at_shell_origin(shell, *parts);
}

}  // namespace host
