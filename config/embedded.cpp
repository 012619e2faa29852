// The launch page and the window icon, taken into the object file at build
// time (the paths come from cmake/config.cmake). The icon files are those
// icons/make_icons.py writes, up to 256 pixels: an X11 window carries at most
// a mebibyte of icon (GTK leaves out what does not fit), and 512 alone is
// that much. The desktop takes the larger one from the icon theme.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "config/app_context.h"

#define TALVENIX_EMBED(name, file)         \
    asm(".section .rodata\n"               \
        ".balign 16\n"                     \
        ".global " #name                   \
        "\n"                               \
        ".type " #name ", @object\n" #name \
        ":\n"                              \
        ".incbin \"" file                  \
        "\"\n"                             \
        ".global " #name "_end\n" #name    \
        "_end:\n"                          \
        ".byte 0\n"                        \
        ".previous\n")

#define TALVENIX_EMBED_ICON(name, file)                \
    TALVENIX_EMBED(name, TALVENIX_ICONS_DIR "/" file); \
    extern "C" const unsigned char name[];             \
    extern "C" const unsigned char name##_end[]

TALVENIX_EMBED(talvenix_launch_page, TALVENIX_LAUNCH_PAGE_PATH);
TALVENIX_EMBED(talvenix_window_icon, TALVENIX_WINDOW_ICON_PATH);
TALVENIX_EMBED_ICON(talvenix_icon_16, "16x16.png");
TALVENIX_EMBED_ICON(talvenix_icon_24, "24x24.png");
TALVENIX_EMBED_ICON(talvenix_icon_32, "32x32.png");
TALVENIX_EMBED_ICON(talvenix_icon_48, "48x48.png");
TALVENIX_EMBED_ICON(talvenix_icon_64, "64x64.png");
TALVENIX_EMBED_ICON(talvenix_icon_128, "128x128.png");
TALVENIX_EMBED_ICON(talvenix_icon_256, "128x128@2x.png");

extern "C" const unsigned char talvenix_launch_page[];
extern "C" const unsigned char talvenix_launch_page_end[];
extern "C" const unsigned char talvenix_window_icon[];
extern "C" const unsigned char talvenix_window_icon_end[];

namespace config {

std::string_view launch_page() {
    return {reinterpret_cast<const char*>(talvenix_launch_page),
            static_cast<std::size_t>(talvenix_launch_page_end - talvenix_launch_page)};
}

std::span<const std::uint8_t> window_icon_rgba() {
    return {talvenix_window_icon, static_cast<std::size_t>(talvenix_window_icon_end - talvenix_window_icon)};
}

std::vector<std::span<const std::uint8_t>> window_icon_files() {
    const std::pair<const unsigned char*, const unsigned char*> files[] = {
        {talvenix_icon_16, talvenix_icon_16_end},   {talvenix_icon_24, talvenix_icon_24_end},
        {talvenix_icon_32, talvenix_icon_32_end},   {talvenix_icon_48, talvenix_icon_48_end},
        {talvenix_icon_64, talvenix_icon_64_end},   {talvenix_icon_128, talvenix_icon_128_end},
        {talvenix_icon_256, talvenix_icon_256_end},
    };
    std::vector<std::span<const std::uint8_t>> out;
    for (const auto& [begin, end] : files) out.emplace_back(begin, static_cast<std::size_t>(end - begin));
    return out;
}

}  // namespace config
