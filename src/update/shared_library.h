#pragma once

// Opens a system library at run time and resolves its functions, so that the
// program does not map libraries it needs only for an occasional task.

#include <string>

#include "base/result.h"

namespace update {

class SharedLibrary {
public:
    // `label` names the library in errors ("could not load <label>: ...").
    // The handle is never closed: resolved functions stay valid for the
    // life of the process.
    static base::Result<SharedLibrary> open(const char* soname, std::string label);

    // Sets `out` to the function `name`; on failure leaves `out` alone and
    // returns the loader's reason.
    template <class F>
    base::Result<void> resolve(const char* name, F*& out) const {
        out = reinterpret_cast<F*>(TRY(find(name)));
        return {};
    }

private:
    using Function = void (*)();

    SharedLibrary(void* handle, std::string label) : handle_(handle), label_(std::move(label)) {}
    base::Result<Function> find(const char* name) const;

    void* handle_;
    std::string label_;
};

// The table that `open` builds, built at the first call and kept for the life
// of the process (thread safe): every later call gets the same table, or the
// same error.
template <auto open>
auto load_once() -> base::Result<const typename decltype(open())::value_type*> {
    static const auto loaded = open();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace update
