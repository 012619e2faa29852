#pragma once

// Owners of GLib, GTK and WebKit references. Every reference the backend is
// handed or takes is let go exactly once, on whichever path leaves the scope
// (or the object) that holds it.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace host::gtk {

// One reference to a reference-counted C object, taken with `Take` and let go
// with `Release`. adopt() takes over a reference the caller already holds
// (what a constructor or a "transfer full" getter gives), ref() takes one of
// its own (for a "transfer none" pointer); a copy takes one more.
template <class T, auto Take, auto Release>
class Ref {
public:
    Ref() = default;
    [[nodiscard]] static Ref adopt(T* object) noexcept {
        Ref owner;
        owner.object_ = object;
        return owner;
    }
    [[nodiscard]] static Ref ref(T* object) {
        if (object) Take(object);
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) Take(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void reset() noexcept {
        if (T* object = std::exchange(object_, nullptr)) Release(object);
    }

private:
    T* object_ = nullptr;
};

template <class T>
using GObjectPtr = Ref<T, g_object_ref, g_object_unref>;

namespace detail {
template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* value) const noexcept {
        Release(value);
    }
};
}  // namespace detail

// Sole ownership of a C value that has no reference count, freed with `Release`.
template <class T, auto Release>
using Owned = std::unique_ptr<T, detail::ReleaseWith<Release>>;

using OwnedChars = Owned<char, g_free>;
using OwnedError = Owned<GError, g_error_free>;
// The list's links only: its items belong to whoever made them.
using OwnedList = Owned<GList, g_list_free>;

}  // namespace host::gtk
