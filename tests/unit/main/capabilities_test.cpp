/*
 * Checks the two capabilities granted to the main window. One is for the local launch page. The
 * other is for the page served from a given URL, whose permissions and URL-opening scopes are
 * checked in order.
 */
#include "main/commands/capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Permission identifiers in their given order, so comparisons check order as well as membership.
std::vector<std::string> ids(const host::Capability& cap) {
    std::vector<std::string> out;
    for (const auto& p : cap.permissions) out.push_back(p.id);
    return out;
}

TEST(LaunchCapability, GrantsTheLocalPagesExactlyTheirThreeCommands) {
    // Local, with no remote origins, no description and exactly three permissions, none of which
    // carries a scope.
    auto cap = commands::launch_capability();
    EXPECT_EQ(cap.identifier, "launch");
    EXPECT_EQ(cap.description, "");
    EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(cap.local);
    EXPECT_TRUE(cap.remote_origins.empty());
    EXPECT_EQ(ids(cap), (std::vector<std::string>{"allow-restart-to-update", "allow-retry-update",
                                                  "allow-open-download-page"}));
    for (const auto& p : cap.permissions) EXPECT_TRUE(p.allow.empty() && p.deny.empty()) << p.id;
}

TEST(PageCapability, GrantsTheServersOriginTheFifteenPermissionsInOrder) {
    // Only scheme, host and port are kept as the remote origin; the path and query of the URL are
    // dropped.
    auto cap = commands::page_capability("http://127.0.0.1:8123/?since_launch=1234");
    EXPECT_EQ(cap.identifier, "page");
    EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
    EXPECT_FALSE(cap.local);
    EXPECT_EQ(cap.remote_origins, std::vector<std::string>{"http://127.0.0.1:8123"});
    EXPECT_EQ(ids(cap), (std::vector<std::string>{
                            "core:app:allow-version", "core:window:allow-start-dragging",
                            "core:window:allow-internal-toggle-maximize", "core:event:allow-listen",
                            "core:event:allow-unlisten", "opener:allow-open-url", "dialog:allow-open",
                            "dialog:allow-save", "allow-update-ready", "allow-update-status",
                            "allow-check-for-updates", "allow-restart-to-update", "allow-set-menu-state",
                            "core:window:allow-set-title", "core:window:allow-set-progress-bar"}));
}

TEST(PageCapability, ScopesUrlOpeningToHttpsAndTheSupportAddressOnly) {
    auto cap = commands::page_capability("http://127.0.0.1:8123/");
    // Only opener:allow-open-url carries scopes: exactly two objects holding only url, the https
    // wildcard first and the support mailto address second. No permission has a deny scope.
    for (const auto& p : cap.permissions) {
        EXPECT_TRUE(p.deny.empty()) << p.id;
        if (p.id != "opener:allow-open-url") {
            EXPECT_TRUE(p.allow.empty()) << p.id;
            continue;
        }
        ASSERT_EQ(p.allow.size(), 2u);
        const std::string expected[] = {"https://*", "mailto:" + std::string(config::support_email)};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& scope = p.allow[i];
            ASSERT_TRUE(scope.is_object());
            ASSERT_EQ(scope.members.size(), 1u) << "a scope object carries only `url`";
            EXPECT_EQ(scope.members[0].first, "url");
            EXPECT_EQ(scope.members[0].second.text, expected[i]);
        }
    }
}

}  // namespace
