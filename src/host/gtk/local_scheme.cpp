#include "host/gtk/local_scheme.h"

#include <webkit2/webkit2.h>

#include <array>
#include <utility>

#include "host/assets.h"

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
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const std::map<std::string, std::string_view>*>(data);
    // Only the one local origin exists; other hosts under the scheme are not ours.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    bool ours = parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == local_host;
    std::string path = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    if (!ours) {
        fail(request, "unknown local host");
        return;
    }
    auto key = resolve_asset(*assets, path);
    if (!key) {
        fail(request, "no such page");
        return;
    }
    const std::string_view bytes = assets->at(*key);
    GBytes* body = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string type = content_type_for(*key);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::map<std::string, std::string_view>* assets) {
    webkit_web_context_register_uri_scheme(context, local_scheme, &answer, const_cast<void*>(static_cast<const void*>(assets)),
                                           nullptr);
    // A secure origin, so that the local pages get the same web platform as https pages.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
}

}  // namespace host::gtk
