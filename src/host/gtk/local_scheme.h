#pragma once

#include <map>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace host::gtk {

inline constexpr const char* local_scheme = "talvenix";
inline constexpr const char* local_host = "localhost";

// Answers talvenix://localhost/<path> from the embedded assets. The table must
// outlive the context (it belongs to the application's configuration).
void register_local_scheme(WebKitWebContext* context, const std::map<std::string, std::string_view>* assets);

// Loads a local HTML page straight from the assets, with `url` as its address,
// as if the scheme had answered it. False, with nothing loaded, when `url`
// names no local HTML page.
bool load_local_page(WebKitWebView* view, const std::map<std::string, std::string_view>& assets,
                     const std::string& url);

// The MIME type for an asset key, by its extension.
std::string content_type_for(std::string_view key);

}  // namespace host::gtk
