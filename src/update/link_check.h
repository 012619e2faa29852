#pragma once

// The symbolic links of an unpacked tree, checked once every entry is
// written: a link whose text stays inside may still lead out through links
// that other entries made, before or after it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/entry_path.h"
#include "update/folder_tree.h"

namespace update {

// The kernel gives up on a path after this many links; so does the check.
inline constexpr int max_link_hops = 40;

// The text of the symbolic link `name` in folder `dir`, or nothing.
std::optional<std::string> read_link(int dir, const std::string& name);

// Follows `target` from the folder `at` (components below the root) the way
// the system would, through the links already in the tree. False when it
// ends outside the root. A chain longer than the system follows resolves
// nowhere, which is inside.
bool resolves_inside(FolderTree& tree, Parts at, std::string_view target);

// The links an archive made: path below the root -> the entry's name in the
// archive, for the error.
using MadeLinks = std::map<std::string, std::string>;

// Fails for the first link that resolves outside the root. A link that a
// later entry replaced is no longer there and is not checked.
base::Result<void> check_links(FolderTree& tree, const MadeLinks& links);

}  // namespace update
