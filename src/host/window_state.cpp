/*
 * Keeps each window's geometry in a JSON map keyed by window label, read and written through
 * base::json_record field tables, and holds those records in a mutex-guarded cache between load
 * and save. load fills the cache once. window_created adds a default record and may call restore,
 * which either applies a saved record through Window actions or measures the window into the
 * cache. window_event and save fold later geometry into the cache by asking the window outside the
 * lock and applying the answers under it. save writes the whole cache to a temporary beside the
 * file, then renames it over the target.
 */
#include "host/window_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "base/file_read.h"
#include "base/io.h"
#include "base/json.h"
#include "base/json_record.h"

namespace host {
namespace {

namespace rec = base::json_record;
using base::json::Value;

// rec::read_record fills r through the bindings in this field table or fails. On failure, TRY
// returns that error and r is dropped.
base::Result<WindowRecord> read_record(const Value& v) {
    WindowRecord r;
    const std::vector<rec::Field> fields = {
        {"width", rec::into(r.width, rec::read_u32)},
        {"height", rec::into(r.height, rec::read_u32)},
        {"x", rec::into(r.x, rec::read_i32)},
        {"y", rec::into(r.y, rec::read_i32)},
        {"prev_x", rec::into(r.prev_x, rec::read_i32)},
        {"prev_y", rec::into(r.prev_y, rec::read_i32)},
        {"maximized", rec::into(r.maximized, rec::read_bool)},
        {"visible", rec::into(r.visible, rec::read_bool)},
        {"decorated", rec::into(r.decorated, rec::read_bool)},
        {"fullscreen", rec::into(r.fullscreen, rec::read_bool)},
    };
    TRY(rec::read_record(v, "WindowState", fields));
    return r;
}

// The key names must match read_record's table exactly: every key is required on reading, so a
// renamed key here would make the next launch discard the whole file.
Value record_value(const WindowRecord& r) {
    auto v = Value::object();
    v.set("width", Value::from_int(r.width));
    v.set("height", Value::from_int(r.height));
    v.set("x", Value::from_int(r.x));
    v.set("y", Value::from_int(r.y));
    v.set("prev_x", Value::from_int(r.prev_x));
    v.set("prev_y", Value::from_int(r.prev_y));
    v.set("maximized", Value::from_bool(r.maximized));
    v.set("visible", Value::from_bool(r.visible));
    v.set("decorated", Value::from_bool(r.decorated));
    v.set("fullscreen", Value::from_bool(r.fullscreen));
    return v;
}

// Left and top edges inclusive, right and bottom exclusive; 64-bit so that
// edges near the 32-bit limits cannot wrap.
bool inside(const Rect& area, std::int64_t x, std::int64_t y) {
    // With area x = 0 and width = 1920, x = 1919 is inside and x = 1920 is not.
    return x >= area.x && x < std::int64_t{area.x} + area.width && y >= area.y &&
           y < std::int64_t{area.y} + area.height;
}

bool any_corner_inside(const Rect& area, const WindowRecord& r) {
    // right and bottom are one past the last pixel. For example, a window at x = 1900 with width
    // 100 has right = 2000, so its right corners count only on an area that holds x = 2000. A
    // window exactly filling a monitor still matches through its top-left corner.
    const std::int64_t right = std::int64_t{r.x} + r.width;
    const std::int64_t bottom = std::int64_t{r.y} + r.height;
    return inside(area, r.x, r.y) || inside(area, right, r.y) || inside(area, r.x, bottom) ||
           inside(area, right, bottom);
}

// The size to ask for: a saved size larger than every monitor (up to 2^32 - 1
// in the file) asks for the largest monitor's, which the window system can
// take and which placement then fits into the work area like any size too
// large.
Size size_to_ask(const Window& window, const WindowRecord& r) {
    // For example, with monitors of 1920x1080 and 2560x1440 and a saved size of 5000x900, the
    // width becomes min(5000, 2560) = 2560 and the height stays 900.
    std::uint32_t width = r.width;
    std::uint32_t height = r.height;
    std::uint32_t widest = 0;
    std::uint32_t tallest = 0;
    // A failed monitor query is not an error here. The size is then capped only at the signed
    // 32-bit maximum, so 4000000000 asks for 2147483647.
    if (auto monitors = window.available_monitors()) {
        for (const auto& m : *monitors) {
            widest = std::max(widest, m.bounds.width);
            tallest = std::max(tallest, m.bounds.height);
        }
    }
    constexpr auto int_max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    width = std::min(width, widest ? widest : int_max);
    height = std::min(height, tallest ? tallest : int_max);
    return Size{width, height};
}

// Temporary files that a save killed half-way left behind: those of
// processes that no longer run.
void remove_stale_temporaries(const std::filesystem::path& file) {
    // For .window-state.json the prefix is ".window-state.json.tmp-". A name ending in "4321-0"
    // gives rest "4321-0" and pid 4321.
    const std::string prefix = file.filename().string() + ".tmp-";
    DIR* dir = ::opendir(file.parent_path().c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        // Text that is not a number makes strtol return 0, so such a name counts as not running
        // and is removed.
        const long pid = std::strtol(std::string(rest.substr(0, rest.find('-'))).c_str(), nullptr, 10);
        // kill with signal 0 only tests that the process exists. EPERM means it exists under
        // another account, so its temporary is kept.
        const bool running = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        // The entry is removed relative to the open directory. A failed unlink is ignored.
        if (!running) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Replaces `file` with `text` so that a reader sees either the old or the
// new content, never half of one.
bool write_atomically(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    // An existing directory leaves ec clear, so only a real failure to create one stops the save.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return false;
    remove_stale_temporaries(file);
    // Created with the usual mode (0666 less the umask); the name is unique
    // per process and attempt, and O_EXCL refuses anything already there.
    static std::atomic<unsigned> attempt{0};
    const std::string temp =
        (file.parent_path() /
         (file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt++)))
            .string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // fsync comes before the rename so the new content is on disk before the name points at it. A
    // short write or a failed fsync leaves ok false.
    bool ok = base::write_all(fd, text) && ::fsync(fd) == 0;
    // close runs whatever ok is, so the descriptor is never left open, and a failed close also
    // fails the save.
    ok = ::close(fd) == 0 && ok;
    // The temporary sits in the target's own directory, so rename replaces the target in one step.
    if (ok) ok = std::rename(temp.c_str(), file.c_str()) == 0;
    // On any failure the temporary is removed and the old file is left as it was.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

base::Result<WindowRecords> parse_window_records(std::string_view text) {
    // Malformed JSON returns the parser's error. A top-level array or scalar is refused as not a
    // map.
    const Value doc = TRY(base::json::parse(text));
    if (!doc.is_object()) return std::unexpected(rec::invalid_type(doc, "a map"));
    WindowRecords out;
    for (const auto& [label, value] : doc.members) {
        const WindowRecord r = TRY(read_record(value));
        // A label already read makes emplace return false, and the whole text fails rather than
        // letting one entry win.
        if (!out.emplace(label, r).second) return std::unexpected(rec::duplicate_field(label));
    }
    return out;
}

std::string write_window_records(const WindowRecords& records) {
    auto doc = Value::object();
    // WindowRecords is a std::map, so labels are written in sorted order.
    for (const auto& [label, r] : records) doc.set(label, record_value(r));
    return base::json::pretty(doc);
}

std::optional<std::filesystem::path> WindowStateStore::default_directory(const std::string& identifier) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / identifier;
    const char* home = std::getenv("HOME");
    // An empty HOME is treated as unset.
    if (home && *home) return std::filesystem::path(home) / ".config" / identifier;
    // Without HOME, the account's own home; never the current folder.
    const passwd* account = ::getpwuid(::getuid());
    // A missing passwd record, or one whose home is not absolute, gives no directory.
    if (account && account->pw_dir && *account->pw_dir == '/')
        return std::filesystem::path(account->pw_dir) / ".config" / identifier;
    return std::nullopt;
}

WindowStateStore::WindowStateStore(std::filesystem::path file, std::uint32_t flags,
                                   std::vector<std::string> skip_initial)
    : file_(std::move(file)), flags_(flags), skip_initial_(std::move(skip_initial)) {}

void WindowStateStore::load() {
    WindowRecords records;
    // Bounded and never blocking: this runs on the main thread before the
    // window exists, whatever sits in the file's place.
    if (auto text =
            file_.empty() ? base::Result<std::string>(base::fail("no file")) : base::read_small_file(file_)) {
        if (auto parsed = parse_window_records(*text)) records = std::move(*parsed);
    }
    // The cache is replaced, not merged, so a second load drops anything recorded since the first.
    std::lock_guard lock(cache_mutex_);
    cache_ = std::move(records);
}

std::optional<WindowRecord> WindowStateStore::record(const std::string& label) const {
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(label);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

// The cache is only ever copied under its lock: the window is asked unlocked,
// since from a worker each question waits for the main thread, which takes the
// same lock when the window closes or the application exits.
base::Result<void> WindowStateStore::restore(const Window& window, std::uint32_t flags) {
    // The count rises before any window action, so window_event ignores the Moved and Resized
    // events these actions cause. Done lowers it on every return, including those through TRY.
    ++restores_running_;
    struct Done {
        std::atomic<int>& running;
        ~Done() { --running; }
    } done{restores_running_};

    WindowRecord r;
    {
        std::lock_guard lock(cache_mutex_);
        // operator[] inserts a default record for a label not yet cached, so the write at the end
        // of the measuring path always finds an entry.
        r = cache_[window.label()];
    }
    // A record equal to the default counts as nothing saved. A window genuinely saved with zero
    // size at 0,0 and default flags is therefore measured again instead of restored.
    if (r != WindowRecord{}) {
        if (flags & state_flags::position) {
            // The position is applied only if some corner of the saved rectangle lies on a monitor
            // that exists now, and the first such monitor ends the search. Otherwise the window
            // stays wherever the system placed it.
            const std::vector<Monitor> monitors = TRY(window.available_monitors());
            for (const auto& m : monitors) {
                if (!any_corner_inside(m.bounds, r)) continue;
                // prev_x and prev_y hold the position before the last recorded move. For a window
                // that was moved into its maximized place, that is its normal position.
                const Position p = r.maximized ? Position{r.prev_x, r.prev_y} : Position{r.x, r.y};
                TRY(window.perform(SetOuterPosition{p}));
                break;
            }
        }
        if (flags & state_flags::size) {
            // Position and size are set before Maximize, so they are the geometry the window holds
            // apart from its maximized state.
            TRY(window.perform(SetInnerSize{size_to_ask(window, r)}));
        }
        if ((flags & state_flags::maximized) && r.maximized) {
            TRY(window.perform(Maximize{}));
        }
        // This path leaves the cache as it was read; nothing is measured from the window.
        return {};
    }

    // Nothing saved: remember what the window looks like now, as far as the
    // window answered before an error.
    auto measure = [&]() -> base::Result<void> {
        if (flags & state_flags::size) {
            const Size inner = TRY(window.inner_size());
            // An inner size with a zero side is not recorded, so width and height stay 0.
            if (inner.width > 0 && inner.height > 0) {
                r.width = inner.width;
                r.height = inner.height;
            }
        }
        if (flags & state_flags::position) {
            const Position pos = TRY(window.outer_position());
            r.x = pos.x;
            r.y = pos.y;
        }
        if (flags & state_flags::maximized) {
            r.maximized = TRY(window.is_maximized());
        }
        return {};
    };
    auto measured = measure();
    // The lock is taken only after every query has finished.
    std::lock_guard lock(cache_mutex_);
    cache_[window.label()] = r;
    return measured;
}

void WindowStateStore::window_created(const Window& window) {
    {
        std::lock_guard lock(cache_mutex_);
        // try_emplace leaves a record from load untouched and otherwise adds a default one.
        // Without it, window_event and save, which only update labels already cached, would not
        // track this window.
        cache_.try_emplace(window.label());
    }
    if (std::ranges::find(skip_initial_, window.label()) == skip_initial_.end())
        (void)restore(window, flags_);
}

WindowStateStore::Observed WindowStateStore::observe(const Window& window) {
    Observed o;
    // A failed state query reads as false, so geometry can still be applied. A failed visibility,
    // size or position query leaves that field empty, and apply then keeps the saved value.
    o.maximized = window.is_maximized().value_or(false);
    o.minimized = window.is_minimized().value_or(false);
    o.fullscreen = window.is_fullscreen().value_or(false);
    if (auto v = window.is_visible()) o.visible = *v;
    if (auto s = window.inner_size(); s && s->width > 0 && s->height > 0) o.inner = *s;
    if (auto p = window.outer_position()) o.outer = *p;
    return o;
}

void WindowStateStore::apply(const Observed& o, WindowRecord& r) const {
    if (flags_ & state_flags::maximized) r.maximized = o.maximized;
    // Visibility and the maximized flag are recorded even when the geometry below is skipped.
    if ((flags_ & state_flags::visible) && o.visible) r.visible = *o.visible;
    // Full screen is the screen's rectangle, not a placement of the user's.
    if (o.minimized || o.maximized || o.fullscreen) return;
    if ((flags_ & state_flags::size) && o.inner) {
        r.width = o.inner->width;
        r.height = o.inner->height;
    }
    if ((flags_ & state_flags::position) && o.outer) {
        r.x = o.outer->x;
        r.y = o.outer->y;
    }
}

void WindowStateStore::window_event(const Window& window, const WindowEvent& event) {
    using Kind = WindowEvent::Kind;
    // A close request folds in the whole observed state at once, since the window may be gone by
    // save time. A label missing from the cache is skipped.
    if (event.kind == Kind::CloseRequested) {
        const Observed seen = observe(window);
        std::lock_guard lock(cache_mutex_);
        if (auto it = cache_.find(window.label()); it != cache_.end()) apply(seen, it->second);
        return;
    }
    if (event.kind != Kind::Moved && event.kind != Kind::Resized) return;
    // The counter is shared by the whole store, so while any restore runs, moves and resizes of
    // every window are ignored.
    if (restores_running_ > 0) return;
    if (event.kind == Kind::Moved && !(flags_ & state_flags::position)) return;
    if (event.kind == Kind::Resized && !(flags_ & state_flags::size)) return;
    if (window.is_minimized().value_or(false) || window.is_fullscreen().value_or(false)) return;
    // Resizes are skipped while maximized so the normal size survives. Moves are still taken,
    // which pushes the earlier position into prev_x and prev_y for restore to use.
    if (event.kind == Kind::Resized && window.is_maximized().value_or(false)) return;

    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(window.label());
    if (it == cache_.end()) return;
    WindowRecord& r = it->second;
    if (event.kind == Kind::Moved) {
        // The old position moves to prev before the new one is stored. Moves to 100,100 and then
        // 0,0 leave prev at 100,100 and x,y at 0,0.
        r.prev_x = r.x;
        r.prev_y = r.y;
        r.x = event.position.x;
        r.y = event.position.y;
    } else {
        // The event's size is stored as given, without the empty-size check that observe applies.
        r.width = event.size.width;
        r.height = event.size.height;
    }
}

void WindowStateStore::save(const std::vector<Window>& open_windows) {
    std::vector<std::pair<std::string, Observed>> seen;
    seen.reserve(open_windows.size());
    // Every window is asked before the lock is taken, and all answers are then applied under one
    // lock.
    for (const auto& w : open_windows) seen.emplace_back(w.label(), observe(w));
    std::string text;
    {
        std::lock_guard lock(cache_mutex_);
        for (const auto& [label, o] : seen) {
            if (auto it = cache_.find(label); it != cache_.end()) apply(o, it->second);
        }
        // Records of windows that are not open now keep their last values and are written as well.
        text = write_window_records(cache_);
    }
    // The file is written outside the lock, and the result of the write is dropped.
    if (!file_.empty()) (void)write_atomically(file_, text);
}

}  // namespace host
