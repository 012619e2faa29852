#pragma once

#include <string>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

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
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace host::gtk
