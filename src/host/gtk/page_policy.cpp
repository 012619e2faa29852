// What a page may do to its window: WebKit's questions about navigations
// and answers, put to the host's navigation policy, and loads that fail.

#include <webkit2/webkit2.h>

#include <string>

#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/navigation_policy.h"

namespace host::gtk {

namespace {

std::string text(const char* s) { return s ? s : ""; }

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* value = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &value, nullptr)) return false;
    const OwnedChars disposition(value);
    return g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

bool allowed(const ShellTarget& shell, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            return navigation_allowed(
                shell, text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // There is one window: nothing opens another, and nothing is
            // handed to the system to open either.
            return false;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
            const std::string url = text(webkit_uri_response_get_uri(response));
            return response_allowed(
                shell,
                Response{url, webkit_response_policy_decision_is_main_frame_main_resource(answer) != FALSE,
                         is_attachment(response) ||
                             !webkit_response_policy_decision_is_mime_type_supported(answer)});
        }
        default:
            return true;
    }
}

// A load ended by a newer one, by a refusal above or by a download: no failure.
bool stopped_on_purpose(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

void GtkBackend::connect_policy_signals(WebWindow& w) {
    const std::string label = w.label();
    // A refusal leaves the page as it was: the load never starts, or stops
    // before anything of it is shown. What is allowed gets WebKit's own handling.
    connect<gboolean(WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
        w.view(), "decide-policy",
        [this, label](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
            auto it = windows_.find(label);
            if (it != windows_.end() && allowed(it->second->shell(), decision, type)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        });

    // WebKit's error page would take the application's place: the window
    // keeps what it showed, and the application hears of the failure.
    connect<gboolean(WebKitLoadEvent, char*, GError*)>(
        w.view(), "load-failed",
        [this, label](WebKitLoadEvent, char* failing_uri, GError* error) -> gboolean {
            if (!stopped_on_purpose(error) && sink_ && windows_.contains(label)) {
                WindowEvent event;
                event.kind = WindowEvent::Kind::LoadFailed;
                event.url = text(failing_uri);
                sink_->window_event(label, event);
            }
            return TRUE;
        });
}

}  // namespace host::gtk
