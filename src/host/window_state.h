#pragma once

// Remembers window geometry across launches in `.window-state.json`: read once
// when the application is built, kept up to date from window events, written
// once at exit. Window operations run on the main thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/events.h"
#include "host/window.h"

namespace host {

// What is saved and restored (bits of one value).
namespace state_flags {
inline constexpr std::uint32_t size = 1;
inline constexpr std::uint32_t position = 2;
inline constexpr std::uint32_t maximized = 4;
inline constexpr std::uint32_t visible = 8;
inline constexpr std::uint32_t decorations = 16;
inline constexpr std::uint32_t fullscreen = 32;
inline constexpr std::uint32_t all = size | position | maximized | visible | decorations | fullscreen;
}  // namespace state_flags

// One window's saved geometry, in physical pixels: inner size, outer position.
struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // outer position before the last move: used when maximized
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const WindowRecord&) const = default;
};

using WindowRecords = std::map<std::string, WindowRecord>;

// Strict reading: every key required (object or ten-element array form),
// unknown keys ignored, a repeated key or a wrong type fails the whole text.
base::Result<WindowRecords> parse_window_records(std::string_view text);
// Two-space indentation, record keys in declared order, no final newline.
std::string write_window_records(const WindowRecords& records);

class WindowStateStore {
public:
    static constexpr const char* file_name = ".window-state.json";
    // $XDG_CONFIG_HOME/<identifier>, or ~/.config/<identifier> when unset or
    // not absolute; ~ is HOME, else the account's home. None without a home.
    static std::optional<std::filesystem::path> default_directory(const std::string& identifier);

    // An empty `file`: geometry is neither read nor saved.
    WindowStateStore(std::filesystem::path file, std::uint32_t flags,
                     std::vector<std::string> skip_initial = {});

    const std::filesystem::path& file() const { return file_; }
    std::uint32_t flags() const { return flags_; }

    // Fills the cache from the file; a missing or unreadable file (not a
    // regular file, or over 1 MiB) leaves it empty.
    void load();
    std::optional<WindowRecord> record(const std::string& label) const;

    // Applies the saved geometry (when there is one that is not the default
    // record), else records the window's present geometry. Any window error
    // ends it and is returned.
    base::Result<void> restore(const Window& window, std::uint32_t flags);

    // A new window gets the default record; windows not listed in
    // skip_initial are restored at once.
    void window_created(const Window& window);
    // Close requests, moves and resizes keep the cache current.
    void window_event(const Window& window, const WindowEvent& event);
    // At exit: updates every open window's record and replaces the file
    // (written beside it, then renamed; temporaries left by killed saves
    // are removed). Errors are ignored.
    void save(const std::vector<Window>& open_windows);

private:
    // What the window says of itself, asked without holding the cache's lock.
    struct Observed {
        bool maximized = false;
        bool minimized = false;
        bool fullscreen = false;
        std::optional<bool> visible;
        std::optional<Size> inner;  // only a size that is not empty
        std::optional<Position> outer;
    };
    static Observed observe(const Window& window);
    // Within the flags; the geometry only while the window is in its normal state.
    void apply(const Observed& seen, WindowRecord& record) const;

    std::filesystem::path file_;
    std::uint32_t flags_;
    std::vector<std::string> skip_initial_;
    // Counts the restores running: the moves and resizes they cause are not
    // the user's and must not overwrite the record (a count, not a lock, since
    // a backend may report them on the restoring thread itself).
    std::atomic<int> restores_running_{0};
    // Never held while the window is asked anything.
    mutable std::mutex cache_mutex_;
    WindowRecords cache_;
};

}  // namespace host
