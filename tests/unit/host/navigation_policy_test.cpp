// What a window's web view may show and save, against what the application
// last asked it to show.

#include "host/navigation_policy.h"

#include <gtest/gtest.h>

namespace host {
namespace {

constexpr const char* app = "http://127.0.0.1:8123/?since_launch=5";
constexpr const char* stopped = "talvenix://localhost/index.html?stopped=running";

ShellTarget showing(const char* url) {
    ShellTarget shell;
    shell.loading(url);
    return shell;
}

struct Case {
    const char* shell;  // the application's last target
    const char* url;
    bool allowed;
};

TEST(NavigationPolicy, AnyFrameMayGoToWebContentButOnlyTheApplicationToItsLocalPages) {
    const Case cases[] = {
        {app, "http://127.0.0.1:8123/settings", true},
        {app, "https://example.com/", true},  // a frame may; the top frame is judged at the answer
        {app, "http://127.0.0.1:9000/frame.html", true},
        {app, "blob:http://127.0.0.1:8123/8f1e", true},
        {app, "data:text/html,<p>x</p>", true},
        {app, "about:blank", true},
        {app, "about:srcdoc", true},
        {app, "about:config", false},
        {app, "mailto:support@example.com", false},
        {app, "tel:+123", false},
        {app, "file:///home/u/photo.png", false},
        {app, "javascript:alert(1)", false},
        {app, "not a url", false},
        // The local pages: none while the application shows a web page...
        {app, "talvenix://localhost/?stopped=newer&update=ready", false},
        {app, "TALVENIX://localhost/", false},
        {app, "talvenix:localhost", false},
        // ...and while it shows a local page, only local pages (in frames:
        // the top frame takes only the target itself, at its answer).
        {stopped, stopped, true},
        {stopped, "talvenix://localhost/index.html?stopped=running#top", true},
        {stopped, "talvenix://localhost/frame.html", true},
        {stopped, "talvenix://elsewhere/index.html", false},
        // The application's target itself, also when it is no web page.
        {"about:blank", "about:blank", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigation_allowed(showing(c.shell), c.url), c.allowed) << c.shell << " -> " << c.url;
    }
}

TEST(NavigationPolicy, TheTopFrameShowsOnlyTheApplicationsOrigin) {
    const Case cases[] = {
        {app, app, true},
        {app, "http://127.0.0.1:8123/", true},
        {app, "http://127.0.0.1:8123/other?x=1#y", true},
        {app, "http://127.0.0.1:9000/", false},
        {app, "https://127.0.0.1:8123/", false},
        {app, "http://localhost:8123/", false},
        {app, "https://example.com/", false},
        {app, "blob:http://127.0.0.1:8123/8f1e", false},
        {app, "data:text/html,<p>x</p>", false},
        {app, "talvenix://localhost/index.html?stopped=start", false},
        {stopped, stopped, true},
        {stopped, "talvenix://localhost/index.html?stopped=running#top", true},
        {stopped, "talvenix://localhost/index.html", false},
        {"talvenix://localhost", "talvenix://localhost/", true},
        {stopped, "http://127.0.0.1:8123/", false},
        // Before the application has asked for anything, nothing goes.
        {"", "http://127.0.0.1:8123/", false},
    };
    for (const auto& c : cases) {
        for (const bool download : {false, true}) {
            EXPECT_EQ(response_allowed(showing(c.shell), Response{c.url, true, download}), c.allowed)
                << c.shell << " -> " << c.url << (download ? " (download)" : "");
        }
    }
}

TEST(NavigationPolicy, FramesBelowTheTopShowAnythingButStartNoDownload) {
    for (const char* url : {"https://example.com/", "http://127.0.0.1:8123/attach", "data:text/plain,x"}) {
        EXPECT_TRUE(response_allowed(showing(app), Response{url, false, false})) << url;
        EXPECT_FALSE(response_allowed(showing(app), Response{url, false, true})) << url;
    }
}

TEST(NavigationPolicy, DownloadsComeOnlyFromTheApplicationsOrigin) {
    const Case cases[] = {
        {app, "http://127.0.0.1:8123/export?id=4", true},
        {app, "blob:http://127.0.0.1:8123/8f1e-77", true},
        {app, "http://127.0.0.1:9000/attach", false},
        {app, "blob:http://127.0.0.1:9000/8f1e-77", false},
        {app, "blob:null/8f1e-77", false},
        {app, "https://127.0.0.1:8123/export", false},
        {app, "data:text/plain,hello", false},
        {app, "talvenix://localhost/index.html", false},
        {app, "file:///etc/passwd", false},
        // The local pages never download, not even their own blobs.
        {stopped, "blob:talvenix://localhost/8f1e", false},
        {stopped, "http://127.0.0.1:8123/export", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_allowed(showing(c.shell), c.url), c.allowed) << c.shell << " -> " << c.url;
    }
}

}  // namespace
}  // namespace host
