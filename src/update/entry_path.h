#pragma once

// The paths of update archive entries: where an entry lands below the new
// bundle folder, and whether a link's text stays inside it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace update {

using Parts = std::vector<std::string>;

// Splits a relative path into its components; "." and empty ones vanish.
Parts components(std::string_view path);
// The components joined with "/".
std::string join(std::span<const std::string> parts);

// Where an entry lands below the new bundle folder: its path without the top
// folder.
struct EntryPath {
    std::string top;
    Parts rest;
};
// Refuses what could land elsewhere: an absolute path, "..", no name.
base::Result<EntryPath> entry_path(std::string_view raw);

// The refusal of a link that leads out of the bundle.
std::string link_outside(std::string_view shown, std::string_view target);

// A link's text alone, from the link's folder (`link_rest` is the link's own
// path below the bundle), stays inside the bundle.
bool text_stays_inside(const Parts& link_rest, std::string_view target);

}  // namespace update
