#include "host/assets.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(AssetResolution, EveryLocalPathFindsAnAsset) {
    const std::map<std::string, std::string_view> assets = {{"/index.html", "launch"},
                                                            {"/about.html", "about"},
                                                            {"/docs/index.html", "docs"},
                                                            {"/a b.css", "css"}};
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/about.html", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/a%20b.css", "/a b.css"},
        {"/nowhere/at/all", "/index.html"},
        {"/?stopped=running", "/index.html"},
        {"/about?x=1#y", "/about.html"},
        {"/%zz", "/index.html"},
        {"/%", "/index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_asset(assets, c.path), c.key) << "path " << c.path;
}

TEST(AssetResolution, NothingWithoutAnIndexPage) {
    const std::map<std::string, std::string_view> assets = {{"/about.html", "about"}};
    EXPECT_EQ(resolve_asset(assets, "/about"), "/about.html");
    EXPECT_EQ(resolve_asset(assets, "/other"), std::nullopt);
    EXPECT_EQ(resolve_asset({}, "/"), std::nullopt);
}

}  // namespace
}  // namespace host
