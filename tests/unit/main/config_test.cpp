/*
 * Checks the compiled-in application configuration against fixed values and against files in the
 * source tree. It covers identity and the main window, command permissions, updater settings and
 * public key, the launch page, and the window icons. context() builds the configuration once for
 * every test. A small base64 decoder and a PNG header reader let tests compare embedded data with
 * source files byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "config/app_context.h"
#include "config/product.h"
#include "main/commands/ipc.h"
#include "startup_fixture.h"

namespace {

// Shifts six bits per character into buffer and emits a byte whenever eight or more bits wait. ok
// is false for a length that is not a multiple of four, an unknown character, or any character
// after '='. Example: T, W and E are 19, 22 and 4. After W, twelve bits wait and byte 77 (M) comes
// out; after E, ten wait and byte 97 (a) does, so TWE= gives Ma.
std::string base64_decode(std::string_view in, bool* ok) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    *ok = in.size() % 4 == 0;
    for (char c : in) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos || padding) {
            *ok = false;
            return {};
        }
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits left below a full byte at the end, such as the two after TWE=, are dropped.
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

const host::AppConfig& context() {
    // A function-local static, built on first use and shared by every test in this file.
    static const host::AppConfig c = config::build_app_context(commands::app_manifest());
    return c;
}

}  // namespace

TEST(AppContext, IdentityAndMainWindow) {
    const auto& c = context();
    EXPECT_EQ(c.product_name, "talvenix");
    EXPECT_EQ(c.version, "1.6.1");
    EXPECT_EQ(c.identifier, "app.talvenix");
    EXPECT_EQ(c.description, "talvenix desktop shell");
    EXPECT_EQ(c.main_window.label, "main");
    EXPECT_EQ(c.main_window.title, "talvenix");
    EXPECT_EQ(c.main_window.start_page, "index.html");
    EXPECT_EQ(c.main_window.width, 1440);
    EXPECT_EQ(c.main_window.height, 900);
    EXPECT_EQ(c.main_window.min_width, 1024);
    EXPECT_EQ(c.main_window.min_height, 700);
    EXPECT_TRUE(c.main_window.title_hidden);
    EXPECT_TRUE(c.prefer_dark_theme) << "the frame matches the dark pages";
}

TEST(AppContext, ManifestAllowsAndDeniesEachCommandOnce) {
    const std::vector<std::string> commands = {"check_for_updates", "open_download_page", "restart_to_update",
                                               "retry_update",      "set_menu_state",     "update_ready",
                                               "update_status"};
    const auto& perms = context().app_permissions;
    // Seven commands, each with an allow- and a deny- entry, make fourteen.
    EXPECT_EQ(perms.size(), 2 * commands.size());
    std::set<std::string> ids;
    for (const auto& p : perms) ids.insert(p.id);
    EXPECT_EQ(ids.size(), perms.size()) << "identifiers are unique";
    for (const auto& command : commands) {
        std::string hyphens = command;
        // Permission ids use hyphens where command names use underscores: check_for_updates gives
        // allow-check-for-updates and deny-check-for-updates.
        std::replace(hyphens.begin(), hyphens.end(), '_', '-');
        for (const bool allow : {true, false}) {
            const std::string id = (allow ? "allow-" : "deny-") + hyphens;
            const auto it =
                std::find_if(perms.begin(), perms.end(), [&](const auto& p) { return p.id == id; });
            ASSERT_NE(it, perms.end()) << id;
            // An allow entry lists its command and denies nothing; a deny entry is the reverse.
            EXPECT_EQ(it->commands, allow ? std::vector<std::string>{command} : std::vector<std::string>{})
                << id;
            EXPECT_EQ(it->denied, allow ? std::vector<std::string>{} : std::vector<std::string>{command})
                << id;
        }
    }
}

TEST(AppContext, UpdaterSettings) {
    const update::Config updater = config::updater_config();
    EXPECT_EQ(updater.endpoints, std::vector<std::string>{"https://" + std::string(config::release_host) +
                                                          "/releases/latest.json"});
    EXPECT_TRUE(updater.require_signed_version);
    // The shipped shell trusts the system's certificate store only.
    EXPECT_FALSE(updater.ca_file);
}

TEST(AppContext, PublicKeyIsAMinisignKeyFile) {
    const std::string key = config::updater_config().pubkey;
    // 152 characters decode to 152 / 4 × 3 = 114 bytes only without padding, which the size check
    // below confirms.
    EXPECT_EQ(key.size(), 152u);
    bool ok = false;
    const std::string file = base64_decode(key, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(file.size(), 114u);
    std::smatch m;
    // The decoded file must be one comment line and one base64 line, each newline-ended. The
    // second line is decoded again, and the result must be 42 bytes starting with Ed.
    ASSERT_TRUE(std::regex_match(file, m, std::regex("untrusted comment: [^\n]*\n([A-Za-z0-9+/=]+)\n")));
    const std::string blob = base64_decode(m[1].str(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(blob.size(), 42u);
    EXPECT_EQ(blob.substr(0, 2), "Ed");
}

TEST(AppContext, LaunchPageIsTheOnlyAssetAndMatchesTheSourceFile) {
    const auto& assets = context().assets;
    ASSERT_EQ(assets.size(), 1u);
    ASSERT_TRUE(assets.contains("/index.html"));
    EXPECT_EQ(std::string(assets.at("/index.html")),
              read_file(std::string(TALVENIX_SOURCE_DIR) + "/launch/index.html"));
}

TEST(AppContext, LaunchPageNamesTheProductsDownloadPageAndCarriesTheIcon) {
    const std::string page(config::launch_page());
    // The download address must appear as a double-quoted string that begins right at the domain.
    EXPECT_NE(page.find('"' + std::string(config::web_domain) + "/download\""), std::string::npos);
    EXPECT_EQ(config::download_page, "https://" + std::string(config::web_domain) + "/download");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("data:image/png;base64,([A-Za-z0-9+/=]+)")));
    bool ok = false;
    EXPECT_EQ(base64_decode(m[1].str(), &ok),
              read_file(std::string(TALVENIX_SOURCE_DIR) + "/icons/128x128.png"))
        << "run icons/make_icons.py after changing the artwork";
    EXPECT_TRUE(ok);
    // Self-contained: nothing is loaded from anywhere.
    EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)\s*=\s*"(https?:|//))")));
}

// Width and height from a PNG's header, or nothing for other bytes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view file) {
    // Requires the eight-byte PNG signature and at least 24 bytes, so the reads at 16 and 20 stay
    // inside the data. Those offsets hold the big-endian width and height from the header chunk
    // that PNG puts first.
    if (file.size() < 24 || file.substr(0, 8) != "\x89PNG\r\n\x1a\n") return std::nullopt;
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
        return v;
    };
    return std::pair{word(16), word(20)};
}

TEST(AppContext, WindowsTakeEverySizeOfTheIconSetThatAWindowCarries) {
    // From the smallest up to 256 pixels: an X11 window carries no more.
    std::map<std::uint32_t, std::string> set;
    // Every PNG in the icons directory must be square. Keying the map by size yields the kept
    // sizes in ascending order.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TALVENIX_SOURCE_DIR) + "/icons")) {
        if (entry.path().extension() != ".png") continue;
        const std::string file = read_file(entry.path());
        const auto size = png_size(file);
        ASSERT_TRUE(size && size->first == size->second) << entry.path();
        if (size->first <= 256) set[size->first] = file;
    }
    std::vector<std::uint32_t> sizes;
    for (const auto& [size, file] : set) sizes.push_back(size);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));

    // Smallest first: X11 drops what comes after the icons that fill a window.
    std::vector<std::uint32_t> embedded_sizes;
    for (const auto& bytes : context().icon_files) {
        const std::string embedded(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto size = png_size(embedded);
        ASSERT_TRUE(size);
        embedded_sizes.push_back(size->first);
        // Each embedded icon must equal, byte for byte, the source file of the same size.
        EXPECT_EQ(embedded, set[size->first]) << size->first << " pixels";
    }
    EXPECT_EQ(embedded_sizes, sizes);
}

TEST(AppContext, WindowIconIsADarkRoundedSquareWithTransparentCorners) {
    const auto& icon = context().icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Byte offset of pixel (x, y) in the row-major 32×32 RGBA data: px(16, 4) starts at (4 × 32 +
    // 16) × 4 = 576, and its index 3 is alpha.
    auto px = [&](int x, int y) { return icon.rgba.subspan(static_cast<std::size_t>((y * 32 + x) * 4), 4); };
    // All four corners, plus the pixels one step diagonally inside two of them, must be fully
    // transparent.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}, {30, 30}})
        EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    const auto body = px(16, 4);
    EXPECT_EQ(body[3], 255);
    // The body pixel must be opaque and dark, with each colour channel below 0x40.
    for (int i = 0; i < 3; ++i) EXPECT_LT(body[i], 0x40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()),
              read_file(std::string(TALVENIX_SOURCE_DIR) + "/icons/32x32.rgba"));
}
