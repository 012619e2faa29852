/*
 * Holds one WebKit script-message reply and the JavaScript context that builds its value, each by
 * its own reference; send or fail answers once and drops the reply, and the destructor hands
 * whatever is left to the main context.
 */
#include "host/gtk/ipc_reply.h"

#include <utility>

#include "host/gtk/main_loop.h"

namespace host::gtk {

IpcReply::IpcReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(Reply::ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}

IpcReply::~IpcReply() {
    if (!reply_ && !context_) return;
    // The last owner may be any thread; WebKit objects are released on the main one.
    on_main_context([reply = std::move(reply_), context = std::move(context_)] {
        if (reply)
            webkit_script_message_reply_return_error_message(reply.get(),
                                                             "the call was dropped without an answer");
    });
}

void IpcReply::send(const std::string& reply_json) {
    // send needs the context to build a string value; fail does not.
    if (!reply_ || !context_) return;
    const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), reply_json.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    // Later send or fail calls then do nothing; the context stays for the destructor to release.
    reply_.reset();
}

void IpcReply::fail(const std::string& text) {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    reply_.reset();
}

}  // namespace host::gtk
