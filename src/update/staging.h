#pragma once

// The folders an install makes beside the bundle: the staging folder that the
// new bundle is unpacked into, and the old copy when the bundle cannot be
// exchanged in one step. Their names stay within the file system's name
// limit whatever the bundle's name, and the install that made one holds a
// lock on it for as long as it runs, so that a later install can tell a
// leftover of a killed install from the folder of one that still runs.

#include <string>
#include <string_view>
#include <utility>

#include "base/io.h"
#include "base/result.h"

namespace update {

// "." + the bundle's name + "." + kind + "-" + six letters or digits, with
// the bundle's name cut (at a character boundary) to fit `max_name` bytes.
std::string leftover_prefix(std::string_view bundle_name, std::string_view kind, std::size_t max_name);

// A new, empty folder beside the bundle, locked by this process.
class Staging {
public:
    // In the folder `parent`, for the bundle named `bundle_name`; `kind` is
    // "update" or "old".
    static base::Result<Staging> create(int parent, std::string_view bundle_name, std::string_view kind);

    Staging(Staging&& other) noexcept
        : parent_(std::exchange(other.parent_, -1)),
          name_(std::move(other.name_)),
          fd_(std::move(other.fd_)) {}
    Staging& operator=(Staging&&) = delete;
    // Removes whatever is at the name by then, unless kept.
    ~Staging();

    const std::string& name() const { return name_; }
    // The folder made, open and locked.
    int fd() const { return fd_.get(); }
    // From now on the lock held is that of `folder` (locked by the caller),
    // which has taken the name.
    void hold(base::UniqueFd folder) { fd_ = std::move(folder); }
    // Leaves what is at the name in place.
    void keep() { parent_ = -1; }

private:
    Staging(int parent, std::string name, base::UniqueFd fd)
        : parent_(parent), name_(std::move(name)), fd_(std::move(fd)) {}
    int parent_ = -1;
    std::string name_;
    base::UniqueFd fd_;
};

// Locks the folder `fd` for this open descriptor: at once (false when
// another holds it), or waiting for it.
bool try_lock(int fd);
void lock(int fd);

// Removes the staging folders and old copies of the bundle `bundle_name` in
// the folder `parent` that no running install holds.
void sweep_leftovers(int parent, std::string_view bundle_name);

// The longest name a file in the folder `parent` may have.
std::size_t max_name_in(int parent);

}  // namespace update
