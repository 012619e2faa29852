/*
 * Serves the embedded assets under the one local origin. The registered scheme handler parses each
 * request URL, checks its scheme and host, looks the path up through resolve_asset, and answers
 * with the asset's bytes and a MIME type chosen by extension. load_local_page uses the same lookup
 * but hands an HTML page straight to the view under its own address. Both borrow the asset table
 * and never own it.
 */
#include "host/gtk/local_scheme.h"

#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <utility>

#include "host/assets.h"
#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    // Only the last path segment and its last dot count: "app/main.JS" gives ".JS", which matches
    // ".js" case-insensitively as text/javascript; "lib.v2/README" has no dot in its name and
    // "a.tar.gz" gives ".gz", so both fall to application/octet-stream.
    auto slash = key.rfind('/');
    auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& [suffix, type] : types) {
            if (g_ascii_strcasecmp(std::string(ext).c_str(), std::string(suffix).c_str()) == 0) {
                return std::string(type);
            }
        }
    }
    return "application/octet-stream";
}

namespace {

void fail(WebKitURISchemeRequest* request, const char* text) {
    // Every failure, a foreign host as well as a missing asset, is reported as not found.
    const OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

using Assets = std::map<std::string, std::string_view>;
using Bytes = Ref<GBytes, g_bytes_ref, g_bytes_unref>;

// What a URL names among the assets: nothing when it is not under the local
// origin (`ours` false), or when no asset answers its path.
struct LocalTarget {
    bool ours = false;
    std::optional<std::string> key;
};

LocalTarget find_local(const Assets& assets, const char* uri) {
    LocalTarget target;
    // Parsed with its parts left encoded, so the path is looked up as it appears in the URL; a URL
    // that does not parse is not ours.
    const Owned<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) return target;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    // Only the one local origin exists; other hosts under the scheme are not ours.
    target.ours =
        scheme && host && std::string_view(scheme) == local_scheme && std::string_view(host) == local_host;
    // A URL with no path is looked up as the empty path.
    const std::string path = g_uri_get_path(parsed.get()) ? g_uri_get_path(parsed.get()) : "";
    if (target.ours) target.key = resolve_asset(assets, path);
    return target;
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    // The asset table handed over in register_local_scheme.
    const auto* assets = static_cast<const Assets*>(data);
    const auto [ours, key] = find_local(*assets, webkit_uri_scheme_request_get_uri(request));
    if (!ours) {
        fail(request, "unknown local host");
        return;
    }
    if (!key) {
        fail(request, "no such page");
        return;
    }
    const std::string_view bytes = assets->at(*key);
    // g_bytes_new copies the asset for the response stream.
    const Bytes body = Bytes::adopt(g_bytes_new(bytes.data(), bytes.size()));
    const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    const std::string type = content_type_for(*key);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool load_local_page(WebKitWebView* view, const Assets& assets, const std::string& url) {
    const auto key = find_local(assets, url.c_str()).key;
    if (!key || content_type_for(*key) != "text/html") return false;
    // The same bytes the scheme would answer, handed over at once: a scheme
    // answer reaches the page in more steps and paints it later.
    const std::string_view bytes = assets.at(*key);
    // g_bytes_new_static does not copy, so the view reads the table's own bytes; the table must
    // outlive the load, as it outlives the context.
    const Bytes body = Bytes::adopt(g_bytes_new_static(bytes.data(), bytes.size()));
    // With the URL as its base address, the page gets the local origin and its relative links
    // resolve under it.
    webkit_web_view_load_bytes(view, body.get(), "text/html", "UTF-8", url.c_str());
    return true;
}

void register_local_scheme(WebKitWebContext* context, const std::map<std::string, std::string_view>* assets) {
    // No destroy function is given, because the table is borrowed from the configuration.
    webkit_web_context_register_uri_scheme(context, local_scheme, &answer,
                                           const_cast<void*>(static_cast<const void*>(assets)), nullptr);
    // A secure origin, so that the local pages get the same web platform as https pages.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    // Makes CORS rules, rather than a blanket refusal, govern cross-origin requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
}

}  // namespace host::gtk
