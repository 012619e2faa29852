#pragma once

// The updater's shared state: launch-time facts, two set-once cells and the
// mutable State under one mutex. The transitions below only change State and
// return; whoever calls them refreshes, alerts or emits after unlocking.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/menu.h"
#include "update/archive_file.h"
#include "update/settings.h"
#include "update/update_info.h"

namespace host {
class App;
}

namespace update {

enum class Answer : std::uint8_t {
    UpToDate = 0,
    DownloadStarted = 1,
    CheckFailed = 2,
    DownloadFailed = 3,
    ReadOnly = 4,
};

// What the launch page says of updates (State::page_state).
enum class PageWord : std::uint8_t {
    Checking,
    Downloading,
    Ready,
    None,
    Failed,
    ReadOnly,
    InstallFailed,
};

// A verified download waiting for the install at exit.
struct Ready {
    UpdateInfo update_info;
    ArchiveFile archive;  // gone with the record when it is not installed
};

// Where the update cycle stands; a Ready phase owns its record, so replacing
// the phase releases it.
class Phase {
public:
    enum class Kind : std::uint8_t { Idle, Checking, Downloading, Ready };

    Phase() = default;
    static Phase idle() { return Phase(Kind::Idle); }
    static Phase checking() { return Phase(Kind::Checking); }
    static Phase downloading() { return Phase(Kind::Downloading); }
    static Phase ready(std::unique_ptr<Ready> record);

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    // The record of a Ready phase, else nullptr.
    const Ready* ready_record() const { return ready_.get(); }
    // Moves a Ready phase's record out and leaves the phase Idle; other phases
    // are unchanged and give nullptr.
    std::unique_ptr<Ready> take_ready();

private:
    explicit Phase(Kind k) : kind_(k) {}
    Kind kind_ = Kind::Idle;
    std::unique_ptr<Ready> ready_;
};

struct State {
    Phase phase;
    bool report_outcome = false;
    bool alert_outcome = false;
    bool newer_catalog_shown = false;
    std::optional<Answer> last_outcome;
    PageWord page_state = PageWord::Checking;
};

// A value written at most once and read without a lock afterwards; the first
// writer wins.
template <class T>
class SetOnce {
public:
    bool set(T value) {
        int expected = empty;
        if (!state_.compare_exchange_strong(expected, writing, std::memory_order_acq_rel)) return false;
        value_.emplace(std::move(value));
        state_.store(full, std::memory_order_release);
        return true;
    }
    const T* get() const { return state_.load(std::memory_order_acquire) == full ? &*value_ : nullptr; }

private:
    static constexpr int empty = 0, writing = 1, full = 2;
    std::atomic<int> state_{empty};
    std::optional<T> value_;
};

class Updates;
struct Status;

// Holds the State lock; a panic that unwinds through it poisons the mutex so
// that every later lock panics instead of working on half-changed state.
class StateLock {
public:
    State& operator*() const { return *state_; }
    State* operator->() const { return state_; }
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    friend class Updates;
    StateLock(Updates& owner);
    Updates& owner_;
    std::unique_lock<std::mutex> guard_;
    State* state_;
    int uncaught_at_start_;
};

class Updates {
public:
    // Facts fixed at launch.
    struct Facts {
        std::optional<std::filesystem::path> bundle;
        bool installable = false;
        bool update_failed = false;
    };

    // Facts from /proc/self/exe and the process environment, with the
    // updater settings the configuration gives.
    static std::shared_ptr<Updates> create(Config config);
    // From a given executable path (none: it could not be read) and the value
    // of TALVENIX_UPDATE_FAILED (none: unset).
    static std::shared_ptr<Updates> create(const std::optional<std::filesystem::path>& executable,
                                           const std::optional<std::string>& update_failed_var,
                                           Config config = {});
    // Facts as given, for tests that need a particular combination.
    static std::shared_ptr<Updates> with_facts(Facts facts, Config config = {});

    explicit Updates(Facts facts, Config config = {})
        : facts_(std::move(facts)), config_(std::move(config)) {}
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    const std::optional<std::filesystem::path>& bundle() const { return facts_.bundle; }
    bool installable() const { return facts_.installable; }
    bool update_failed() const { return facts_.update_failed; }
    const Config& config() const { return config_; }

    // The app menu's check-updates item; the first call wins.
    void set_menu_item(host::MenuItem item) { menu_item_.set(std::move(item)); }
    const host::MenuItem* menu_item() const { return menu_item_.get(); }

    // The launch page's URL; the first call wins. Returns whether it was kept.
    bool set_launch_url(std::string url) { return launch_url_.set(std::move(url)); }
    const std::string* launch_url() const { return launch_url_.get(); }

    // Panics when a panic ever unwound through an earlier lock.
    StateLock lock();

    bool is_ready();

    // The Status for update_status and update-state; takes the lock once.
    Status status();
    // Pushes the state to the menu item, the pages of window `main` and, in
    // the newer-catalogue mode, the launch page. Any thread; never holds the
    // lock across the menu, the event or the navigation.
    void refresh(const host::App& app);

private:
    friend class StateLock;
    Facts facts_;
    const Config config_;
    std::mutex mutex_;
    State state_;
    bool poisoned_ = false;  // guarded by mutex_
    SetOnce<host::MenuItem> menu_item_;
    SetOnce<std::string> launch_url_;
};

// Facts for an executable path, with the read-only test done by statfs.
Updates::Facts facts_for(const std::optional<std::filesystem::path>& executable,
                         const std::optional<std::string>& update_failed_var);
// The bundle that holds `executable` as <bundle>.app/Contents/MacOS/<name>.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Idle -> Checking starts a check (true); Checking ORs the flags in; otherwise
// nothing changes. Takes the lock.
bool begin_check(Updates& updates, bool report, bool alert);
// The same on an already locked State.
bool begin_check(State& state, bool report, bool alert);

// What begin_download hands back when the download is to go ahead.
struct DownloadGo {
    bool report = false;
    bool alert = false;
};
// Lock held by the caller. nullopt means skip (costly network, outcome not reported).
std::optional<DownloadGo> begin_download(State& state, bool costly);
// Lock held by the caller.
void download_failed(State& state, bool report);
// Lock held by the caller: Downloading -> Ready with the verified download.
void keep_download(State& state, std::unique_ptr<Ready> record);

// The locked part of settle: ends the check in Idle and returns the alert flag
// that the check carried.
bool settle_state(State& state, PageWord page_state, Answer outcome);
// Ends a check that led to no download. Takes the lock itself.
void settle(const host::App& app, Updates& updates, PageWord page_state, Answer outcome);

// The exit step: a Ready phase's record, leaving the phase Idle; else nullptr.
std::unique_ptr<Ready> take_ready(Updates& updates);

}  // namespace update
