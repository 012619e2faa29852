/*
 * Checks how the GTK host picks WebKit's rendering path from the render nodes it finds and from
 * the environment, and how render nodes are listed from a directory. choose_rendering reads the
 * environment only through an EnvLookup, so the tests feed it a fixed map instead of the process
 * environment. Its result holds the path, the variables to set and a report that is filled only on
 * request. find_render_nodes runs against a temporary directory of files with chosen modes.
 */
#include "host/gtk/rendering_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace host::gtk {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The map is copied into the closure, so the lookup outlives its argument. An absent name yields
// nullopt, while a name mapped to an empty string yields that empty string, which the empty-value
// case relies on.
EnvLookup lookup(const std::map<std::string, std::string>& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(RenderingChoice, GpuWhereANodeOpensSoftwareWhereNoneAndTheUsersVariablesWin) {
    const RenderNode open{"/dev/dri/renderD128", true};
    const RenderNode closed{"/dev/dri/renderD129", false};
    const Variables software = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
    // No node, or only closed ones, means Software with WEBKIT_DISABLE_DMABUF_RENDERER=1. An
    // openable node anywhere in the list means Defaults with nothing set. Any listed WEBKIT_
    // rendering variable, even empty or 0, means UserChosen with nothing set. An unrelated WEBKIT_
    // variable changes nothing.
    const struct {
        const char* name;
        std::vector<RenderNode> nodes;
        std::map<std::string, std::string> env;
        RenderingPath path;
        Variables variables;
    } cases[] = {
        {"no_node", {}, {}, RenderingPath::Software, software},
        {"node_opens", {open}, {}, RenderingPath::Defaults, {}},
        {"node_closed", {closed}, {}, RenderingPath::Software, software},
        {"second_node_opens", {closed, open}, {}, RenderingPath::Defaults, {}},
        {"unrelated_webkit_variable",
         {},
         {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:1"}},
         RenderingPath::Software,
         software},
        {"user_enables_dmabuf_without_node",
         {},
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
         RenderingPath::UserChosen,
         {}},
        {"user_disables_dmabuf_with_node",
         {open},
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
         RenderingPath::UserChosen,
         {}},
        {"user_disables_compositing_without_node",
         {},
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
         RenderingPath::UserChosen,
         {}},
        {"user_forces_compositing_empty_value",
         {closed},
         {{"WEBKIT_FORCE_COMPOSITING_MODE", ""}},
         RenderingPath::UserChosen,
         {}},
        {"user_forces_shm", {}, {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}, RenderingPath::UserChosen, {}},
        {"user_names_device",
         {closed},
         {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}},
         RenderingPath::UserChosen,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs once without and once with the debug variable set to 1, so asking for a
        // report must not change the path or the variables.
        for (const char* debug : {"", "1"}) {
            auto env = c.env;
            if (*debug) env[debug_rendering_variable] = debug;
            auto choice = choose_rendering(c.nodes, lookup(env));
            EXPECT_EQ(choice.path, c.path);
            EXPECT_EQ(choice.variables, c.variables);
            EXPECT_EQ(choice.report.empty(), !*debug);
        }
    }
}

TEST(RenderingChoice, SaysOneLineOnlyWhenAskedNamingWhatDecided) {
    // A report comes only for a value other than empty or 0 ("yes" counts), as one newline-ended
    // line. It names the node that opens, every closed node comma-separated, or the user's
    // variables with their values.
    const struct {
        const char* name;
        std::vector<RenderNode> nodes;
        std::map<std::string, std::string> env;
        const char* report;
    } cases[] = {
        {"not_asked", {{"/dev/dri/renderD128", true}}, {}, ""},
        {"asked_with_zero", {}, {{"TALVENIX_DEBUG_RENDERING", "0"}}, ""},
        {"asked_empty", {}, {{"TALVENIX_DEBUG_RENDERING", ""}}, ""},
        {"gpu",
         {{"/dev/dri/renderD128", false}, {"/dev/dri/renderD129", true}},
         {{"TALVENIX_DEBUG_RENDERING", "1"}},
         "talvenix: rendering: WebKit's defaults, GPU render node /dev/dri/renderD129\n"},
        {"no_node",
         {},
         {{"TALVENIX_DEBUG_RENDERING", "1"}},
         "talvenix: rendering: software (WEBKIT_DISABLE_DMABUF_RENDERER=1), no GPU render node\n"},
        {"closed_nodes",
         {{"/dev/dri/renderD128", false}, {"/dev/dri/renderD129", false}},
         {{"TALVENIX_DEBUG_RENDERING", "yes"}},
         "talvenix: rendering: software (WEBKIT_DISABLE_DMABUF_RENDERER=1), no GPU render node this user can "
         "open: /dev/dri/renderD128, /dev/dri/renderD129\n"},
        {"user",
         {},
         {{"TALVENIX_DEBUG_RENDERING", "1"},
          {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
          {"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},
         "talvenix: rendering: as set by WEBKIT_DISABLE_DMABUF_RENDERER=0, "
         "WEBKIT_FORCE_COMPOSITING_MODE=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_rendering(c.nodes, lookup(c.env)).report, c.report);
    }
}

// Modes mean nothing to root, so the listing runs as an ordinary user.
TEST(RenderNodes, ListsRenderNodesByNameWithWhetherThisUserCanOpenThem) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir("talvenix-dri");
        const struct {
            const char* name;
            mode_t mode;
        } files[] = {
            {"renderD129", 0600}, {"renderD128", 0400}, {"renderD130", 0000}, {"renderD131", 0666},
            {"card0", 0666},      {"renderDx", 0666},   {"renderD", 0666},
        };
        for (const auto& f : files) {
            // put writes one byte so that the file exists. chmod afterwards sets the exact mode,
            // which the umask would otherwise trim at creation.
            std::ofstream(dir / f.name).put('\n');
            ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
        }
        auto nodes = find_render_nodes(dir.path());
        // card0, renderDx and the bare renderD are left out, which leaves four. The list comes
        // back in name order although renderD129 was made first.
        ASSERT_EQ(nodes.size(), 4u);
        const std::pair<const char*, bool> expected[] = {
            {"renderD128", false}, {"renderD129", true}, {"renderD130", false}, {"renderD131", true}};
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].path, (dir / expected[i].first).string());
            EXPECT_EQ(nodes[i].openable, expected[i].second) << nodes[i].path;
        }
        // A directory that does not exist gives an empty list rather than a failure.
        EXPECT_TRUE(find_render_nodes(dir / "missing").empty());
    });
}

}  // namespace
}  // namespace host::gtk
