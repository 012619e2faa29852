#pragma once

// Signal connections whose closures are freed with the handler, and the
// boundary that keeps panics from unwinding through GLib's C frames.

#include <glib-object.h>

#include <functional>
#include <utility>

#include "base/panic.h"

namespace host::gtk {

// Ends the process with status 101 after a panic reached a toolkit callback:
// the panic hook has already run, and unwinding through C frames is not an option.
[[noreturn]] void exit_after_panic();

namespace detail {
template <class F>
struct Closure;
template <class R, class... A>
struct Closure<R(A...)> {
    std::function<R(A...)> body;
    // Other exceptions leave through noexcept and reach the terminate handler.
    static R call(gpointer instance, A... args, gpointer data) noexcept {
        (void)instance;
        try {
            return static_cast<Closure*>(data)->body(args...);
        } catch (const base::Panic&) {
            exit_after_panic();
        }
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<Closure*>(data); }
};
}  // namespace detail

// Connects `body` to `signal` of `instance`; the closure is freed when the
// handler is disconnected or the instance finalised. `Sig` is the signal's
// signature without the leading instance and the trailing user data.
template <class Sig>
gulong connect(gpointer instance, const char* signal, std::function<Sig> body) {
    using C = detail::Closure<Sig>;
    auto* closure = new C{std::move(body)};
    return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&C::call), closure,
                                 &C::destroy, GConnectFlags{});
}

}  // namespace host::gtk
