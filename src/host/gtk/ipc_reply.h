#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

// The page's pending answer to one call. Answered once, on the main thread;
// a reply dropped unanswered rejects the call rather than leave it hanging.
class IpcReply {
public:
    IpcReply(WebKitScriptMessageReply* reply, JSCContext* context);
    IpcReply(const IpcReply&) = delete;
    IpcReply& operator=(const IpcReply&) = delete;
    ~IpcReply();

    void send(const std::string& reply_json);
    void fail(const std::string& text);

private:
    using Reply =
        Ref<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

    Reply reply_;
    GObjectPtr<JSCContext> context_;
};

}  // namespace host::gtk
