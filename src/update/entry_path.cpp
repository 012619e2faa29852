/*
 * Works on '/'-separated text. entry_path refuses any name that could resolve outside the bundle
 * and splits off its top folder; text_stays_inside walks a link's target from the link's own
 * folder.
 */
#include "update/entry_path.h"

#include "base/text.h"

namespace update {

Parts components(std::string_view path) {
    Parts out;
    for (std::string_view part : base::split(path, '/'))
        if (!part.empty() && part != ".") out.emplace_back(part);
    return out;
}

std::string join(std::span<const std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

base::Result<EntryPath> entry_path(std::string_view raw) {
    const std::string shown(raw);
    if (raw.empty()) return base::fail("the update archive holds an entry without a name");
    // This check comes before components, which would drop the leading empty part and make "/etc"
    // look relative.
    if (raw.front() == '/') return base::fail("the update archive holds an absolute path: " + shown);
    auto parts = components(raw);
    for (const auto& p : parts)
        if (p == "..")
            return base::fail("the update archive holds a path that climbs out of the bundle: " + shown);
    // Names such as "." or "//" reduce to no components.
    if (parts.empty()) return base::fail("the update archive holds an entry without a name");
    EntryPath e;
    e.top = parts.front();
    // For example, "app/bin/x" gives top "app" and rest ["bin", "x"].
    e.rest.assign(parts.begin() + 1, parts.end());
    return e;
}

std::string link_outside(std::string_view shown, std::string_view target) {
    return "the update archive holds a link that points outside the bundle: " + std::string(shown) + " -> " +
           std::string(target);
}

// For example, link rest ["bin", "x"] with target "../lib/y": at starts as ["bin"], the ".."
// empties it, then it becomes ["lib", "y"], giving true. A target of "../../y" meets a second ".."
// with at empty, giving false.
bool text_stays_inside(const Parts& link_rest, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    Parts at(link_rest.begin(), link_rest.end());
    if (!at.empty()) at.pop_back();  // the link's own name
    for (const auto& part : components(target)) {
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else {
            at.push_back(part);
        }
    }
    return true;
}

}  // namespace update
