/*
 * Decides whether WebKit keeps its GPU rendering or is switched to software, from the render nodes
 * in a directory and the process environment. find_render_nodes lists the nodes and checks their
 * permissions, and choose_rendering decides from that list and an environment lookup without
 * touching the process itself. render_in_software_without_gpu joins the two for this machine: it
 * sets the chosen variables and prints the optional report. A rendering variable of WebKit's that
 * is already set overrides every other outcome.
 */
#include "host/gtk/rendering_path.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace host::gtk {

namespace {

// WebKitGTK's variables that pick a rendering path or device. A user who set
// one of them has chosen; the shell leaves all of them alone then.
constexpr const char* webkit_rendering_variables[] = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_DMABUF_RENDERER_DISABLE_GBM",
    "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_WEB_RENDER_DEVICE_FILE",
};

constexpr const char* software_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// /dev/dri holds at most 64 render nodes (minors 128 to 191).
constexpr std::size_t max_render_nodes = 64;

// Accepts "renderD" followed by one or more digits and nothing else: "renderD128" passes,
// "renderD" and "renderD12a" do not.
bool is_render_node_name(const std::string& name) {
    constexpr std::string_view prefix = "renderD";
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// {"a", "b"} becomes "a, b"; an empty list gives "".
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

RenderingChoice choose_rendering(const std::vector<RenderNode>& nodes, const EnvLookup& env) {
    RenderingChoice choice;
    std::string why;
    std::vector<std::string> chosen;
    for (const char* name : webkit_rendering_variables) {
        if (auto value = env(name)) chosen.push_back(std::string(name) + "=" + *value);
    }
    // The first openable node in list order, which is sorted by path when it comes from
    // find_render_nodes.
    auto usable = std::find_if(nodes.begin(), nodes.end(), [](const RenderNode& n) { return n.openable; });
    // User variables win even over a usable node, and nothing is added to variables then; with
    // WEBKIT_DISABLE_COMPOSITING_MODE=1 set, the reason reads "as set by
    // WEBKIT_DISABLE_COMPOSITING_MODE=1".
    if (!chosen.empty()) {
        choice.path = RenderingPath::UserChosen;
        why = "as set by " + join(chosen);
    } else if (usable != nodes.end()) {
        choice.path = RenderingPath::Defaults;
        why = "WebKit's defaults, GPU render node " + usable->path;
    } else {
        // Reached with no nodes or only unopenable ones; an unopenable /dev/dri/renderD128 gives
        // "no GPU render node this user can open: /dev/dri/renderD128".
        choice.path = RenderingPath::Software;
        choice.variables.emplace_back(software_variable, "1");
        std::vector<std::string> closed;
        for (const auto& n : nodes) closed.push_back(n.path);
        why = std::string("software (") + software_variable + "=1), " +
              (closed.empty() ? "no GPU render node"
                              : "no GPU render node this user can open: " + join(closed));
    }
    auto debug = env(debug_rendering_variable);
    // The report is built only when the debug variable is set, not empty and not "0".
    if (debug && !debug->empty() && *debug != "0") choice.report = "talvenix: rendering: " + why + "\n";
    return choice;
}

std::vector<RenderNode> find_render_nodes(const std::filesystem::path& dir) {
    std::vector<RenderNode> nodes;
    std::error_code ec;
    // An error opening or advancing the iterator ends the walk quietly; a missing directory gives
    // an empty list, which leads to the software path.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (!is_render_node_name(path.filename().string())) continue;
        nodes.push_back({path.string(), ::access(path.c_str(), R_OK | W_OK) == 0});
        // The cap applies in directory order, before sorting.
        if (nodes.size() == max_render_nodes) break;
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const RenderNode& a, const RenderNode& b) { return a.path < b.path; });
    return nodes;
}

void render_in_software_without_gpu() {
    auto choice =
        choose_rendering(find_render_nodes(), [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    // An overwrite flag of 0 means a value already in the environment is kept.
    for (const auto& [name, value] : choice.variables) ::setenv(name.c_str(), value.c_str(), 0);
    if (!choice.report.empty()) std::fputs(choice.report.c_str(), stderr);
}

}  // namespace host::gtk
