/*
 * Checks that the symbolic links in an unpacked tree stay inside its root. It walks each link's
 * text component by component, follows further links found in the tree, and tracks the current
 * folder as a stack of names.
 */
#include "update/link_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <utility>

namespace update {

std::optional<std::string> read_link(int dir, const std::string& name) {
    // readlinkat adds no terminator and truncates silently, so a result that fills the whole
    // buffer is treated as unreadable.
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

bool resolves_inside(FolderTree& tree, Parts at, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    auto first = components(target);
    std::deque<std::string> pending(first.begin(), first.end());
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        auto dir = tree.folder(at, false);
        struct stat st {};
        // Anything that is not a link here, including a name that does not exist, is simply
        // descended into.
        if (!dir || ::fstatat(*dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            at.push_back(std::move(part));
            continue;
        }
        if (++hops > max_link_hops) return true;
        const auto next = read_link(*dir, part);
        if (!next || next->empty() || next->front() == '/') return false;
        auto parts = components(*next);
        // The link's own components go in front of the remaining ones and resolve from the link's
        // folder. For example, at [a] with target l/x, where a/l reads ../.., pending becomes ..,
        // .., x and the walk ends outside.
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return true;
}

base::Result<void> check_links(FolderTree& tree, const MadeLinks& links) {
    for (const auto& [rel, shown] : links) {
        Parts at = components(rel);
        const std::string name = at.back();
        at.pop_back();
        auto dir = tree.folder(at, false);
        struct stat st {};
        // A later entry may have put something else in the link's place.
        if (!dir || ::fstatat(*dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            continue;
        const auto target = read_link(*dir, name);
        if (!target || !resolves_inside(tree, at, *target))
            return base::fail(link_outside(shown, target.value_or("")));
    }
    return {};
}

}  // namespace update
