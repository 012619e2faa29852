#pragma once

// One update cycle: the catalogue check, the costly-network test, the verified
// download, and every outcome recorded in State and reported.

#include <chrono>
#include <functional>

#include "base/json.h"
#include "base/result.h"
#include "update/updater.h"
#include "update/updates.h"

namespace host {
class App;
}

namespace update {

inline constexpr std::chrono::milliseconds costly_budget{2'000};

// Starts check() on a thread of its own and returns at once. Callers first
// won update::begin_check and refreshed.
void spawn_check(const host::App& app);

// One cycle, on the calling thread (it blocks on the network).
void check(const host::App& app);

// How far a cycle got, for what a failure in it means.
struct CycleProgress {
    enum class Stage { Checking, Downloading, Done };
    Stage stage = Stage::Checking;
    DownloadGo go;  // what begin_download handed back, once Downloading
};

// Runs `body` as one cycle: whatever it throws, other than a panic, ends the
// cycle as failed with the exception's text, as a failed check or a failed
// download by the stage it had reached, so the phase never stays Checking or
// Downloading.
void guard_cycle(const host::App& app, Updates& updates, const std::function<void(CycleProgress&)>& body);

// True when the configured public key has a character that is not white
// space.
bool has_pubkey(const host::App& app);
bool has_pubkey(const Config& config);

// The facility for one cycle: the configured updater settings, the
// application's version, 30 s per request, 15 s to connect, 60 s longest wait
// for data.
base::Result<Updater> updater(const host::App& app);

// Whether the system reports the network as metered. The first answer wins;
// no answer within `budget`, or no monitor, counts as not costly.
bool network_is_costly(const host::App& app, std::chrono::milliseconds budget);

}  // namespace update
