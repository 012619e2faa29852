#pragma once

#include <map>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace host::gtk {

inline constexpr const char* local_scheme = "talvenix";
inline constexpr const char* local_host = "localhost";

// Answers talvenix://localhost/<path> from the embedded assets. The table must
// outlive the context (it belongs to the application's configuration).
void register_local_scheme(WebKitWebContext* context, const std::map<std::string, std::string_view>* assets);

// The MIME type for an asset key, by its extension.
std::string content_type_for(std::string_view key);

}  // namespace host::gtk
