#pragma once

// The modes and times an archive gives its folders. They are set only once
// every entry is written: until then each folder stays writable and
// searchable, whatever the archive says, so that what lies below it can be
// made.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "update/entry_path.h"
#include "update/entry_times.h"
#include "update/folder_tree.h"

namespace update {

class FolderModes {
public:
    // The folder at `rest` below the bundle folder; a later entry of the same
    // folder wins.
    void record(const Parts& rest, mode_t mode, const Times& times);
    // The archive's top-level folder, which is the bundle folder itself.
    void record_top(mode_t mode) { top_ = mode; }

    // Sets the recorded folders deepest first, so that each folder is still
    // searchable while those below it are set, then the bundle folder, with
    // the top-level folder's mode or else `fallback`. A recorded folder that
    // a later entry replaced with something else is left alone.
    base::Result<void> apply(FolderTree& tree, mode_t fallback) const;

private:
    struct Folder {
        Parts parts;
        mode_t mode = 0;
        Times times;
    };
    std::map<std::string, Folder> folders_;
    std::optional<mode_t> top_;
};

}  // namespace update
