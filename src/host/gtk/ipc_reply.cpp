#include "host/gtk/ipc_reply.h"

#include <webkit2/webkit2.h>

#include "host/gtk/main_loop.h"

namespace host::gtk {

IpcReply::IpcReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(context ? JSC_CONTEXT(g_object_ref(context)) : nullptr) {}

IpcReply::~IpcReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    if (!reply && !context) return;
    // The last owner may be any thread; WebKit objects are released on the main one.
    on_main_context([reply, context] {
        if (reply) {
            webkit_script_message_reply_return_error_message(reply, "the call was dropped without an answer");
            webkit_script_message_reply_unref(reply);
        }
        if (context) g_object_unref(context);
    });
}

void IpcReply::send(const std::string& reply_json) {
    if (!reply_ || !context_) return;
    JSCValue* value = jsc_value_new_string(context_, reply_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
}

void IpcReply::fail(const std::string& text) {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
}

}  // namespace host::gtk
