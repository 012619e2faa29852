/*
 * Loads a library with dlopen and looks up its symbols with dlsym, turning each failure into an
 * error naming the library's label and the loader's reason.
 */
#include "update/shared_library.h"

#include <dlfcn.h>

#include <cstring>

namespace update {

namespace {

std::string loader_error() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

base::Result<SharedLibrary> SharedLibrary::open(const char* soname, std::string label) {
    // Clears any earlier pending message, so loader_error reports this call's failure rather than
    // a stale one.
    dlerror();
    // RTLD_NOW binds every symbol at load, so an unresolved one fails here instead of at a later
    // call.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return base::fail("could not load " + label + ": " + loader_error());
    return SharedLibrary(handle, std::move(label));
}

base::Result<SharedLibrary::Function> SharedLibrary::find(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) return base::fail("could not load " + label_ + ": " + loader_error());
    // POSIX guarantees a data pointer from dlsym converts to a function pointer.
    Function f = nullptr;
    static_assert(sizeof f == sizeof address);
    // Copies the bits rather than casting, since ISO C++ has no direct conversion from an object
    // pointer to a function pointer.
    std::memcpy(&f, &address, sizeof f);
    return f;
}

}  // namespace update
