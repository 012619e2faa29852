/*
 * Runs one update cycle. An Updater built from the app's settings checks the catalogue, the
 * metered network test runs when the state asks for it, and the download is kept in the shared
 * Updates state, with a refresh after each change. cycle moves a CycleProgress from Checking
 * through Downloading to Done, and guard_cycle turns any exception other than a panic into
 * fail_cycle, which reads that stage to report either a failed check or a failed download. Shared
 * state is read and changed inside updates.lock() scopes, and each scope closes before refresh or
 * alert runs.
 */
#include "update/check.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/io.h"
#include "base/panic.h"
#include "base/text.h"
#include "base/utf8.h"
#include "host/app.h"
#include "update/settings.h"
#include "update/status.h"
#include "update/updates.h"

namespace update {

bool has_pubkey(const Config& config) { return !base::utf8::trim(config.pubkey).empty(); }

bool has_pubkey(const host::App& app) { return has_pubkey(app.state<Updates>().config()); }

base::Result<Updater> updater(const host::App& app) {
    const Updates& updates = app.state<Updates>();
    // TRY returns the settings error unchanged; the three timeouts assigned next replace whatever
    // Settings::from put there.
    Settings settings = TRY(Settings::from(updates.config(), app.config().version));
    settings.timeouts.request = std::chrono::seconds(30);
    settings.timeouts.connect = std::chrono::seconds(15);
    settings.timeouts.read = std::chrono::seconds(60);
    return Updater::build(std::move(settings), updates.bundle());
}

bool network_is_costly(const host::App& app, std::chrono::milliseconds budget) {
    // One slot: the first answer decides, later ones are dropped. The asking
    // thread owns a reference, so a late answer after the wait is harmless.
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool costly = false;
        void put(bool value) {
            std::lock_guard lock(mutex);
            // This makes put idempotent: the Release destructor's put(false) after a real answer
            // changes nothing.
            if (done) return;
            done = true;
            costly = value;
            cv.notify_all();
        }
    };
    // The lambda captures slot by value, so the detached thread keeps the Slot alive after this
    // function has returned on timeout.
    auto slot = std::make_shared<Slot>();
    try {
        base::spawn_detached("metered-query", [slot, app] {
            // Whatever ends this thread (an answer, no monitor, a panic)
            // frees the waiter; an answer already given stays.
            struct Release {
                Slot& s;
                ~Release() { s.put(false); }
            } release{*slot};
            auto metered = app.network_metered();
            // Only a known answer is stored; an error or an unknown value leaves the Release
            // destructor to store false.
            if (metered && *metered) slot->put(**metered);
        });
    } catch (const base::Panic&) {
        // If the thread cannot be started, the network counts as not costly, without any wait.
        return false;
    }
    std::unique_lock lock(slot->mutex);
    // With the predicate, an answer given before the wait began returns at once, and spurious
    // wakeups are ignored.
    slot->cv.wait_for(lock, budget, [&] { return slot->done; });
    // With a budget of 2000 ms, an answer of true after 500 ms gives true. No answer within 2000
    // ms leaves done false, so the result is false.
    return slot->done && slot->costly;
}

void spawn_check(const host::App& app) {
    base::spawn_detached("update-check", [app] { check(app); });
}

namespace {

// The line is best effort: out of memory, the state must still settle.
void try_diagnostic(std::string_view prefix, const std::string& text) {
    try {
        base::write_diagnostic(std::string(prefix) + base::printable(text));
    } catch (const std::bad_alloc&) {
    }
}

void fail_cycle(const host::App& app, Updates& updates, CycleProgress& progress, const std::string& text) {
    using Stage = CycleProgress::Stage;
    // Stage becomes Done before anything is reported, so a second failure in the same cycle
    // reports nothing. A stage already Done, such as after keep_download, leaves the state alone.
    const Stage stage = std::exchange(progress.stage, Stage::Done);
    if (stage == Stage::Checking) {
        try_diagnostic("update check failed: ", text);
        settle(app, updates, PageWord::Failed, Answer::CheckFailed);
    } else if (stage == Stage::Downloading) {
        try_diagnostic("update download failed: ", text);
        {
            auto state = updates.lock();
            download_failed(*state, progress.go.report);
        }
        updates.refresh(app);
        if (progress.go.alert) alert(app, Answer::DownloadFailed);
    }
}

void cycle(const host::App& app, Updates& updates, CycleProgress& progress) {
    using Stage = CycleProgress::Stage;
    auto settle_as = [&](PageWord page, Answer outcome) {
        progress.stage = Stage::Done;
        settle(app, updates, page, outcome);
    };
    if (!has_pubkey(app)) {
        base::write_diagnostic("no update check: plugins.updater.pubkey is empty");
        settle_as(PageWord::Failed, Answer::CheckFailed);
        return;
    }

    auto facility = updater(app);
    CheckResult<std::optional<UpdateInfo>> found =
        facility ? facility->check() : std::unexpected(CheckError(facility.error()));
    if (!found) {
        // No entry for this platform reads as "nothing newer", without a line.
        if (found.error().kind == CheckError::Kind::PlatformNotFound) {
            settle_as(PageWord::None, Answer::UpToDate);
            return;
        }
        try_diagnostic("update check failed: ", found.error().text);
        settle_as(PageWord::Failed, Answer::CheckFailed);
        return;
    }
    if (!*found) {
        settle_as(PageWord::None, Answer::UpToDate);
        return;
    }
    UpdateInfo info = std::move(**found);

    // A reported check or the newer-catalogue mode never waits for the test.
    bool test = false;
    {
        auto state = updates.lock();
        // The test runs only for an automatic, unreported check outside newer-catalogue mode.
        test = !state->report_outcome && !state->newer_catalog_shown;
    }
    // Short-circuit: when test is false, network_is_costly is never called, so there is no 2 s
    // wait.
    const bool costly = test && network_is_costly(app, costly_budget);

    std::optional<DownloadGo> go;
    {
        auto state = updates.lock();
        go = begin_download(*state, costly);
    }
    // The stage is set before refresh, so anything thrown from here on is reported as a failed
    // download with progress.go's report and alert flags.
    progress.stage = go ? Stage::Downloading : Stage::Done;
    if (go) progress.go = *go;
    updates.refresh(app);
    if (!go) return;
    if (go->alert) alert(app, Answer::DownloadStarted);

    auto archive = facility->download(info);
    if (archive) {
        {
            auto state = updates.lock();
            keep_download(*state, std::make_unique<Ready>(Ready{std::move(info), std::move(*archive)}));
        }
        // Done comes before refresh and emit, so a throw there cannot mark the kept download as
        // failed.
        progress.stage = Stage::Done;
        updates.refresh(app);
        (void)app.emit_to("main", "update-ready", base::json::Value::null());
        return;
    }
    fail_cycle(app, updates, progress, archive.error().text);
}

}  // namespace

void guard_cycle(const host::App& app, Updates& updates, const std::function<void(CycleProgress&)>& body) {
    CycleProgress progress;
    try {
        // progress lives outside the try, so each handler sees the stage the body reached.
        body(progress);
    } catch (const base::Panic&) {
        // A poisoned lock or a programming error: the panic hook's business.
        throw;
    } catch (const std::bad_alloc&) {
        fail_cycle(app, updates, progress, "out of memory");
    } catch (const std::exception& e) {
        fail_cycle(app, updates, progress, e.what());
    } catch (...) {
        fail_cycle(app, updates, progress, "unexpected error");
    }
}

void check(const host::App& app) {
    // Held, not borrowed: the check outlives whatever started it.
    const std::shared_ptr<Updates> held = app.try_state<Updates>();
    // Without a registered Updates state, no cycle runs and nothing is reported.
    if (!held) return;
    guard_cycle(app, *held, [&](CycleProgress& progress) { cycle(app, *held, progress); });
}

}  // namespace update
