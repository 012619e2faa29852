#include "host/events.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace host {

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

// Whoever turns `used` from false to true owns `send`: no other answer, from
// this thread or another, touches it after that.
struct Responder::Shared {
    explicit Shared(Send s) : used(!s), send(std::move(s)) {}
    std::atomic<bool> used;
    Send send;
};

Responder::Responder(Send send) : shared_(std::make_shared<Shared>(std::move(send))) {}

// A moved-from responder has nothing left to answer with.
bool Responder::answered() const { return !shared_ || shared_->used.load(); }

void Responder::resolve(const base::json::Value& value) const { answer(true, value, {}); }

void Responder::reject(const std::string& error) const { answer(false, base::json::Value::null(), error); }

// `used` is set before the send runs, so an answer given from inside it is
// ignored; the send is moved out so that what it holds goes once it has run.
void Responder::answer(bool ok, const base::json::Value& value, const std::string& error) const {
    if (!shared_ || shared_->used.exchange(true)) return;
    auto send = std::move(shared_->send);
    send(ok, value, error);
}

}  // namespace host
