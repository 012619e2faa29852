#pragma once

#include <cstdint>
#include <string>

namespace host {

// All window geometry is in physical pixels.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    std::string name;
    Rect bounds;     // the whole monitor
    Rect work_area;  // without panels and docks
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

}  // namespace host
