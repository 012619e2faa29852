// The launch page and the window icon, taken into the object file at build
// time (the paths come from cmake/config.cmake).

#include <cstddef>
#include <cstdint>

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

TALVENIX_EMBED(talvenix_launch_page, TALVENIX_LAUNCH_PAGE_PATH);
TALVENIX_EMBED(talvenix_window_icon, TALVENIX_WINDOW_ICON_PATH);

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

}  // namespace config
