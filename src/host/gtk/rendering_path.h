#pragma once

// Which way WebKit renders, decided once before the toolkit starts: WebKit
// reads its rendering variables only then.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::gtk {

// A GPU render node (/dev/dri/renderD*) and whether this user may open it
// for reading and writing.
struct RenderNode {
    std::string path;
    bool openable = false;
};

enum class RenderingPath {
    // WebKit's own choice: hardware acceleration where the GPU works.
    Defaults,
    // WebKit's DMA-BUF renderer off: no search for a GPU before the first
    // paint, and no hardware acceleration.
    Software,
    // The user set one of WebKit's rendering variables; nothing is changed.
    UserChosen,
};

struct RenderingChoice {
    RenderingPath path = RenderingPath::Defaults;
    // Variables to set before the toolkit starts, as (name, value).
    std::vector<std::pair<std::string, std::string>> variables;
    // The line for standard error, empty unless the user asked for it.
    std::string report;
};

// Set to anything but "" or "0", it makes the shell say on standard error
// which rendering path it took.
inline constexpr const char* debug_rendering_variable = "TALVENIX_DEBUG_RENDERING";

// A variable's value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Where a render node can be opened, WebKit keeps its defaults; where none
// can, the software path. Any rendering variable of WebKit's that is set wins.
RenderingChoice choose_rendering(const std::vector<RenderNode>& nodes, const EnvLookup& env);

// The render nodes in dir, by name, and whether this user can open each.
// Checks permissions only: opening a node could wake a sleeping GPU.
std::vector<RenderNode> find_render_nodes(const std::filesystem::path& dir = "/dev/dri");

// Turns WebKit's GPU rendering off when this user can open no render node
// (and the user chose no rendering variable), and says the line when asked.
// Decides for this machine and process environment; call before the toolkit
// starts.
void render_in_software_without_gpu();

}  // namespace host::gtk
