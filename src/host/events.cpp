#include "host/events.h"

#include <utility>

namespace host {

// The send function is taken out before it runs, so an answer given from
// inside the send (or a second answer) finds the responder already used.
void Responder::resolve(const base::json::Value& value) const {
    if (answered()) return;
    auto send = std::exchange(*send_, nullptr);
    send(true, value, {});
}

void Responder::reject(const std::string& error) const {
    if (answered()) return;
    auto send = std::exchange(*send_, nullptr);
    send(false, base::json::Value::null(), error);
}

}  // namespace host
