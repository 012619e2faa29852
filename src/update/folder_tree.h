#pragma once

// A tree of folders reached by descriptor: every step is taken relative to
// its parent folder with O_NOFOLLOW, so that no path is ever too long and no
// symbolic link is ever followed on the way.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace update {

// Opens the folder `name` in `parent` for reading, never through a link.
// With `make_accessible`, a folder that its owner may not read or search
// gets that permission first. -1 with errno set when it cannot.
int open_folder(int parent, const std::string& name, bool make_accessible = false);

// Removes `name` in `parent` and, when it is a folder, everything below it,
// making folders writable as needed. Links are removed, never followed.
// Holds two descriptors at any moment, whatever the depth. Best effort: what
// cannot be removed stays.
void remove_tree(int parent, const std::string& name);

// Empties the folder `fd`, which stays.
void remove_contents(int fd);

class FolderTree {
public:
    explicit FolderTree(base::UniqueFd root) : root_(std::move(root)) {}

    int root() const { return root_.get(); }

    // Why a folder could not be reached: errno, and whether a symbolic link
    // stood in the way.
    struct Failure {
        int error = 0;
        bool through_link = false;
    };

    // The folder at `parts` below the root. With `create`, missing folders
    // are made (mode 0700) and a file in the way is replaced; a link in the
    // way is never passed. The descriptor belongs to the tree and stays open
    // until the next call.
    std::expected<int, Failure> folder(std::span<const std::string> parts, bool create);

    // Closes the folder at `parts` and those below it, after it was removed;
    // other descriptors the tree gave stay open.
    void forget(std::span<const std::string> parts);

private:
    struct Open {
        base::UniqueFd fd;
        std::uint64_t used = 0;
    };
    // Keeps `fd` for `key`, closing the folder used longest ago when full.
    int keep(std::string key, int fd);

    base::UniqueFd root_;
    // Folders opened lately, by their path below the root.
    std::map<std::string, Open, std::less<>> open_;
    std::uint64_t clock_ = 0;
};

}  // namespace update
