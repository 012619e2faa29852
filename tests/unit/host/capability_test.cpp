#include "host/capability.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace host {
namespace {

// The whole check, as the IPC layer makes it: the grant, then its scope.
base::Result<void> check_access(const std::vector<Capability>& in_force,
                                const std::vector<Permission>& app_permissions, const Caller& caller,
                                std::string_view command, const base::json::Value& args) {
    const Grant grant = TRY(check_grant(in_force, app_permissions, caller, command));
    return check_scope(grant, command, args);
}

using base::json::Value;

TEST(OriginMatching, PatternWithoutPathCoversExactlyItsOrigin) {
    const struct {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123/", true},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123/?since_launch=120", true},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123/sessions/4?x=1#top", true},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123", true},
        {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/deep/path", true},
        {"HTTP://127.0.0.1:8123", "http://127.0.0.1:8123/", true},
        {"http://127.0.0.1:8123", "http://localhost:8123/", false},
        {"http://127.0.0.1:8123", "https://127.0.0.1:8123/", false},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8124/", false},
        {"http://127.0.0.1:8123", "http://127.0.0.1/", false},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123@evil.example/", false},
        {"http://127.0.0.1:8123", "http://127.0.0.1.evil.example:8123/", false},
        // Read as the engine reads them: a backslash ends the authority.
        {"http://127.0.0.1:8123", "http://evil.example\\@127.0.0.1:8123/", false},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123\\@evil.example/", true},
        {"http://127.0.0.1:8123", "http://0x7f.1:8123/", true},
        {"http://127.0.0.1:8123", "not a url", false},
        {"http://example.com", "http://example.com:80/page", true},
        {"https://example.com", "https://example.com:443/", true},
        {"https://example.com", "https://example.com:8443/", false},
        {"talvenix://localhost", "talvenix://localhost/index.html?stopped=running", true},
        {"talvenix://localhost", "talvenix://localhost.evil/index.html", false},
        {"talvenix://localhost", "talvenix://LOCALHOST/index.html", false},
        {"talvenix://localhost", "http://localhost/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(origin_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

TEST(ScopePatterns, StarIsAnyRunAndNothingElseIsSpecial) {
    const struct {
        const char* pattern;
        const char* value;
        bool matches;
    } cases[] = {
        {"https://*", "https://example.com/x?y", true},
        {"https://*", "https://", true},
        {"https://*", "http://example.com", false},
        {"https://*", "xhttps://example.com", false},
        {"mailto:help@talvenix.app", "mailto:help@talvenix.app", true},
        {"mailto:help@talvenix.app", "mailto:help@talvenix.app?subject=x", false},
        {"mailto:help@talvenix.app", "mailto:other@talvenix.app", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
        {"a?c", "abc", false},
        {"a?c", "a?c", true},
        {"[ab]", "a", false},
        {"*.example.com", "evil.com/.example.com", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope_pattern_matches(c.pattern, c.value), c.matches) << c.pattern << " vs " << c.value;
    }
}

// The two capabilities of the application, in small.
struct Access : ::testing::Test {
    std::vector<Permission> manifest = {
        {"allow-restart-to-update", {"restart_to_update"}, {}},
        {"deny-restart-to-update", {}, {"restart_to_update"}},
        {"allow-retry-update", {"retry_update"}, {}},
        {"allow-set-menu-state", {"set_menu_state"}, {}},
        {"deny-set-menu-state", {}, {"set_menu_state"}},
    };
    Capability launch{"launch", "", {"main"},
                      true,     {}, {{"allow-restart-to-update", {}, {}}, {"allow-retry-update", {}, {}}}};
    Capability page{"page",
                    "",
                    {"main"},
                    false,
                    {"http://127.0.0.1:8123"},
                    {{"allow-restart-to-update", {}, {}},
                     {"allow-set-menu-state", {}, {}},
                     {"core:event:allow-listen", {}, {}},
                     {"opener:allow-open-url",
                      {Value::object({{"url", Value::from_string("https://*")}}),
                       Value::object({{"url", Value::from_string("mailto:help@talvenix.app")}})},
                      {}}}};
    Caller launch_page{"main", "talvenix://localhost/index.html", true};
    Caller web_ui{"main", "http://127.0.0.1:8123/?since_launch=5", false};

    bool allowed(const std::vector<Capability>& caps, const Caller& caller, const std::string& command,
                 const Value& args = Value::object()) {
        auto r = check_access(caps, manifest, caller, command, args);
        if (!r) {
            EXPECT_EQ(r.error().text, "Command " + command + " not allowed by ACL");
        }
        return r.has_value();
    }
};

TEST_F(Access, EachPageGetsExactlyWhatItsCapabilityGrants) {
    const std::vector<Capability> caps = {launch, page};
    const struct {
        const Caller* caller;
        const char* command;
        bool allowed;
    } cases[] = {
        {&launch_page, "restart_to_update", true}, {&launch_page, "retry_update", true},
        {&launch_page, "set_menu_state", false},   {&launch_page, "event.listen", false},
        {&web_ui, "restart_to_update", true},      {&web_ui, "set_menu_state", true},
        {&web_ui, "event.listen", true},           {&web_ui, "retry_update", false},
        {&web_ui, "app.version", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed(caps, *c.caller, c.command), c.allowed) << c.command;
}

TEST_F(Access, NothingIsAllowedWithoutCapabilitiesOrForOtherWindowsAndOrigins) {
    EXPECT_FALSE(allowed({}, web_ui, "set_menu_state"));
    const std::vector<Capability> caps = {launch, page};
    EXPECT_FALSE(allowed(caps, Caller{"other", web_ui.url, false}, "set_menu_state"));
    EXPECT_FALSE(allowed(caps, Caller{"main", "http://localhost:8123/", false}, "set_menu_state"));
    EXPECT_FALSE(allowed(caps, Caller{"main", "http://127.0.0.1:8124/", false}, "set_menu_state"));
    // The local flag covers only local pages: a remote page cannot borrow it.
    EXPECT_FALSE(allowed(caps, Caller{"main", "http://evil.example/", false}, "retry_update"));
}

TEST_F(Access, ADenyPermissionInAnyCoveringCapabilityWins) {
    Capability deny{
        "deny", "", {"main"}, false, {"http://127.0.0.1:8123"}, {{"deny-set-menu-state", {}, {}}}};
    EXPECT_FALSE(allowed({page, deny}, web_ui, "set_menu_state"));
    EXPECT_FALSE(allowed({deny, page}, web_ui, "set_menu_state"));
    EXPECT_TRUE(allowed({page, deny}, web_ui, "restart_to_update"));
    Capability framework_deny{
        "fd", "", {"main"}, false, {"http://127.0.0.1:8123"}, {{"core:event:deny-listen", {}, {}}}};
    EXPECT_FALSE(allowed({page, framework_deny}, web_ui, "event.listen"));
}

TEST_F(Access, ScopedCommandNeedsAMatchingAllowAndNoMatchingDeny) {
    const std::vector<Capability> caps = {page};
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://talvenix.app/download", true}, {"mailto:help@talvenix.app", true},
        {"http://talvenix.app/", false},         {"tel:+123", false},
        {"mailto:someone@else.com", false},      {"mailto:help@talvenix.app?subject=hi", false},
    };
    for (const auto& c : cases) {
        auto args = Value::object({{"url", Value::from_string(c.url)}});
        EXPECT_EQ(allowed(caps, web_ui, "opener.open_url", args), c.allowed) << c.url;
    }
    EXPECT_FALSE(allowed(caps, web_ui, "opener.open_url", Value::object()));
    EXPECT_FALSE(allowed(caps, web_ui, "opener.open_url", Value::object({{"url", Value::from_int(3)}})));

    Capability narrowed{
        "n",
        "",
        {"main"},
        false,
        {"http://127.0.0.1:8123"},
        {{"opener:allow-open-url", {}, {Value::object({{"url", Value::from_string("https://bad.*")}})}}}};
    auto bad = Value::object({{"url", Value::from_string("https://bad.example/")}});
    auto good = Value::object({{"url", Value::from_string("https://good.example/")}});
    EXPECT_FALSE(allowed({page, narrowed}, web_ui, "opener.open_url", bad));
    EXPECT_TRUE(allowed({page, narrowed}, web_ui, "opener.open_url", good));
}

TEST_F(Access, AnOpenerUrlWithWhiteSpaceOrControlCharactersMatchesNoScope) {
    const std::vector<Capability> caps = {page};
    const char* urls[] = {
        "https://x.example/\nfile:///etc/passwd",
        "https://x.example/\r\n",
        "https://x.example/ a",
        "https://x.example/\ta",
        " https://x.example/",
        "https://x.example/\x7f",
        "https://x.example/\x01",
        "https://x.example/\xC2\x85",      // NEL
        "https://x.example/\xC2\x9B",      // a C1 control
        "https://x.example/\xC2\xA0",      // no-break space
        "https://x.example/\xE2\x80\xA8",  // line separator
        "https://x.example/\xE3\x80\x80",  // ideographic space
    };
    for (const char* url : urls) {
        auto args = Value::object({{"url", Value::from_string(url)}});
        auto r = check_access(caps, manifest, web_ui, "opener.open_url", args);
        ASSERT_FALSE(r.has_value()) << url;
        EXPECT_EQ(r.error().text, "Command opener.open_url not allowed by ACL");
    }
    // Other text beyond ASCII is not white space.
    auto accented = Value::object({{"url", Value::from_string("https://x.example/\xC3\xA9t\xC3\xA9")}});
    EXPECT_TRUE(allowed(caps, web_ui, "opener.open_url", accented));
}

TEST_F(Access, ValidateRejectsUnknownPermissions) {
    EXPECT_TRUE(validate(page, manifest).has_value());
    Capability typo{"t", "", {"main"}, true, {}, {{"allow-restart-to-updat", {}, {}}}};
    auto r = validate(typo, manifest);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Permission allow-restart-to-updat not found");
}

TEST(FrameworkPermissions, EveryCommandHasItsAllowPermission) {
    const struct {
        const char* command;
        const char* permission;
    } cases[] = {
        {"app.version", "core:app:allow-version"},
        {"window.start_dragging", "core:window:allow-start-dragging"},
        {"window.internal_toggle_maximize", "core:window:allow-internal-toggle-maximize"},
        {"window.set_title", "core:window:allow-set-title"},
        {"window.set_progress_bar", "core:window:allow-set-progress-bar"},
        {"event.listen", "core:event:allow-listen"},
        {"event.unlisten", "core:event:allow-unlisten"},
        {"opener.open_url", "opener:allow-open-url"},
        {"dialog.open", "dialog:allow-open"},
        {"dialog.save", "dialog:allow-save"},
    };
    for (const auto& c : cases) {
        const auto& table = framework_permissions();
        auto it = std::ranges::find_if(table, [&](const Permission& p) { return p.id == c.permission; });
        ASSERT_NE(it, table.end()) << c.permission;
        EXPECT_EQ(it->commands, std::vector<std::string>{c.command});
    }
}

}  // namespace
}  // namespace host
