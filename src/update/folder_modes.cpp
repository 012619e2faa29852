/*
 * Collects the modes and times of an archive's folders while it is unpacked, then applies them
 * through a FolderTree. record keys each folder by its joined path in a map, so a repeat replaces
 * the earlier one; apply opens each folder without creating it and sets it, deepest first, ending
 * with the bundle folder itself.
 */
#include "update/folder_modes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/io.h"

namespace update {

namespace {

base::Result<void> set_mode(int fd, mode_t mode, const Times& times, const std::string& shown) {
    if (::fchmod(fd, mode) != 0)
        return base::fail("the update could not be unpacked: " + shown + ": " + base::os_message(errno));
    timespec values[2];
    if (times.set) ::futimens(fd, times.values(values));
    return {};
}

}  // namespace

void FolderModes::record(const Parts& rest, mode_t mode, const Times& times) {
    folders_[join(rest)] = Folder{rest, mode, times};
}

base::Result<void> FolderModes::apply(FolderTree& tree, mode_t fallback) const {
    std::vector<const Folder*> order;
    for (const auto& [rel, folder] : folders_) order.push_back(&folder);
    // Deepest first: a folder with three parts such as a/b/c is set before a/b, and folders of
    // equal depth keep the map's path order.
    std::ranges::stable_sort(order,
                             [](const auto* a, const auto* b) { return a->parts.size() > b->parts.size(); });
    for (const Folder* folder : order) {
        // A later entry may have put something else in the folder's place.
        auto fd = tree.folder(folder->parts, false);
        if (!fd) continue;
        TRY(set_mode(*fd, folder->mode, folder->times, join(folder->parts)));
    }
    return set_mode(tree.root(), top_.value_or(fallback), Times{}, ".");
}

}  // namespace update
