/*
 * Holds the updater's shared state: a Phase that owns a Ready record, a StateLock that poisons the
 * mutex when an exception unwinds through it, the launch-time facts taken from the executable path
 * and an environment variable, and the transitions. A cycle runs begin_check, then begin_download
 * followed by download_failed or keep_download, or else settle. take_ready ends it at exit. Each
 * transition only edits a locked State; refreshing and alerting happen after unlocking.
 */
#include "update/updates.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <exception>
#include <system_error>

#include "base/panic.h"
#include "update/status.h"

namespace update {

namespace fs = std::filesystem;

Phase Phase::ready(std::unique_ptr<Ready> record) {
    // A Ready phase therefore always holds a record.
    if (!record) base::panic("a Ready phase needs its record");
    Phase p(Kind::Ready);
    p.ready_ = std::move(record);
    return p;
}

std::unique_ptr<Ready> Phase::take_ready() {
    if (kind_ != Kind::Ready) return nullptr;
    kind_ = Kind::Idle;
    return std::move(ready_);
}

// uncaught_at_start_ records exceptions already in flight, so a lock taken during unrelated
// unwinding is not poisoned by them.
StateLock::StateLock(Updates& owner)
    : owner_(owner),
      guard_(owner.mutex_),
      state_(&owner.state_),
      uncaught_at_start_(std::uncaught_exceptions()) {
    if (owner.poisoned_) {
        // The constructor does not finish, so ~StateLock does not run for this lock and does not
        // mark the mutex poisoned again.
        guard_.unlock();
        base::panic("the update state lock is poisoned");
    }
}

StateLock::~StateLock() {
    // Unwinding through the lock means a transition may have stopped halfway.
    if (std::uncaught_exceptions() > uncaught_at_start_) owner_.poisoned_ = true;
}

StateLock Updates::lock() { return StateLock(*this); }

// The temporary lock is released at the end of the statement.
bool Updates::is_ready() { return lock()->phase.is(Phase::Kind::Ready); }

// For example, /A/B.app/Contents/MacOS/x gives /A/B.app. A path that reaches its root or an empty
// parent within three steps gives nullopt.
std::optional<fs::path> bundle_of(const fs::path& executable) {
    // Lexical parents only: the bundle is where the executable lies by path,
    // whatever links the folders are.
    fs::path p1 = executable.parent_path();
    if (p1.empty() || p1 == executable) return std::nullopt;
    fs::path p2 = p1.parent_path();
    if (p2.empty() || p2 == p1) return std::nullopt;
    fs::path p3 = p2.parent_path();
    if (p3.empty() || p3 == p2) return std::nullopt;
    if (p1.filename().native() != "MacOS") return std::nullopt;
    if (p2.filename().native() != "Contents") return std::nullopt;
    if (p3.extension().native() != ".app") return std::nullopt;
    return p3;
}

namespace {

bool writable_volume(const fs::path& bundle) {
    const std::string& text = bundle.native();
    // An embedded NUL would cut the C string short and test a different path, so such a path
    // counts as not writable, as does a failed statfs.
    if (text.find('\0') != std::string::npos) return false;
    struct statfs info {};
    if (::statfs(text.c_str(), &info) != 0) return false;
    return (info.f_flags & ST_RDONLY) == 0;
}

}  // namespace

Updates::Facts facts_for(const std::optional<fs::path>& executable,
                         const std::optional<std::string>& update_failed_var) {
    Updates::Facts facts;
    if (executable) facts.bundle = bundle_of(*executable);
    facts.installable = facts.bundle && writable_volume(*facts.bundle);
    // Only the exact value "1" counts; "true" or an empty value does not.
    facts.update_failed = update_failed_var && *update_failed_var == "1";
    return facts;
}

std::shared_ptr<Updates> Updates::create(const std::optional<fs::path>& executable,
                                         const std::optional<std::string>& update_failed_var, Config config) {
    return std::make_shared<Updates>(facts_for(executable, update_failed_var), std::move(config));
}

std::shared_ptr<Updates> Updates::create(Config config) {
    std::optional<fs::path> exe;
    std::error_code ec;
    fs::path read = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, no executable is passed on, so there is no bundle and nothing is
    // installable.
    if (!ec) exe = std::move(read);
    std::optional<std::string> failed;
    if (const char* v = std::getenv("TALVENIX_UPDATE_FAILED")) failed = v;
    return create(exe, failed, std::move(config));
}

std::shared_ptr<Updates> Updates::with_facts(Facts facts, Config config) {
    return std::make_shared<Updates>(std::move(facts), std::move(config));
}

// A second request during a running check ORs its flags in, so a report or alert asked for midway
// is still given when the check ends.
bool begin_check(State& state, bool report, bool alert) {
    switch (state.phase.kind()) {
        case Phase::Kind::Idle:
            state.phase = Phase::checking();
            state.report_outcome = report;
            state.alert_outcome = alert;
            state.last_outcome.reset();
            state.page_state = PageWord::Checking;
            return true;
        case Phase::Kind::Checking:
            state.report_outcome = state.report_outcome || report;
            state.alert_outcome = state.alert_outcome || alert;
            return false;
        case Phase::Kind::Downloading:
        case Phase::Kind::Ready:
            return false;
    }
    return false;
}

bool begin_check(Updates& updates, bool report, bool alert) {
    auto state = updates.lock();
    return begin_check(*state, report, alert);
}

std::optional<DownloadGo> begin_download(State& state, bool costly) {
    // On a costly network with no report requested, the cycle drops back to Idle without
    // downloading, and page_state is left as it was.
    if (costly && !state.report_outcome) {
        state.phase = Phase::idle();
        return std::nullopt;
    }
    state.phase = Phase::downloading();
    state.page_state = PageWord::Downloading;
    // The flags go to the download and are cleared here, so a later check starts from false.
    DownloadGo go{state.report_outcome, state.alert_outcome};
    state.report_outcome = false;
    state.alert_outcome = false;
    return go;
}

void download_failed(State& state, bool report) {
    state.phase = Phase::idle();
    state.page_state = PageWord::Failed;
    state.last_outcome = report ? std::optional<Answer>(Answer::DownloadFailed) : std::nullopt;
}

void keep_download(State& state, std::unique_ptr<Ready> record) {
    state.phase = Phase::ready(std::move(record));
    state.page_state = PageWord::Ready;
}

bool settle_state(State& state, PageWord page_state, Answer outcome) {
    state.phase = Phase::idle();
    state.page_state = page_state;
    const bool report = state.report_outcome;
    const bool alert = state.alert_outcome;
    state.report_outcome = false;
    state.alert_outcome = false;
    state.last_outcome = report ? std::optional<Answer>(outcome) : std::nullopt;
    return alert;
}

void settle(const host::App& app, Updates& updates, PageWord page_state, Answer outcome) {
    bool alerted = false;
    {
        // The lock lives only in this block, so it is released before refresh and alert run.
        auto state = updates.lock();
        alerted = settle_state(*state, page_state, outcome);
    }
    updates.refresh(app);
    if (alerted) alert(app, outcome);
}

std::unique_ptr<Ready> take_ready(Updates& updates) {
    auto state = updates.lock();
    return state->phase.take_ready();
}

}  // namespace update
