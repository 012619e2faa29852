/*
 * Keeps a per-process cgroup in the v1 freezer hierarchy, and freezes or thaws the processes moved
 * into it by writing its control files. The constructor checks for root and for the hierarchy,
 * thaws the groups left by test processes that no longer exist, and then creates a group with a
 * unique name. On any failure it sets error_ and leaves group_ empty. An empty group_ makes freeze
 * return false and makes thaw and the destructor do nothing.
 */
#include "freezer.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>

namespace test_support {

namespace {

const std::filesystem::path freezer_root = "/sys/fs/cgroup/freezer";
// Group names are this prefix, the owner's pid, a dash and a clock count; thaw_leftovers reads the
// pid back out of them.
constexpr std::string_view prefix = "talvenix-test-";

// A test killed while it froze something (a time-out) leaves its cgroup
// behind, frozen: thawed, its processes end on their pending SIGKILL.
void thaw_leftovers() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(freezer_root, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // The owner pid sits between the prefix and the next dash: "talvenix-test-1234-5678" gives
        // substr(14, 18 - 14), that is "1234".
        const std::string owner = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
        // A group whose owner still runs may be in use by that process, so it is left alone.
        if (std::filesystem::exists("/proc/" + owner)) continue;
        // The group is thawed before rmdir, because rmdir cannot remove it while its frozen
        // members remain.
        std::ofstream(entry.path() / "freezer.state") << "THAWED" << std::flush;
        ::rmdir(entry.path().c_str());
    }
}

}  // namespace

Freezer::Freezer() {
    if (::geteuid() != 0) {
        error_ = "the freezer needs root";
        return;
    }
    if (!std::filesystem::exists(freezer_root / "cgroup.procs")) {
        error_ = "no cgroup v1 freezer at " + freezer_root.string();
        return;
    }
    thaw_leftovers();
    // The steady-clock count keeps two Freezers created in one process apart.
    group_ = freezer_root / (std::string(prefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code ec;
    if (!std::filesystem::create_directory(group_, ec)) {
        error_ = "cannot create " + group_.string() + ": " + ec.message();
        // Cleared so that freeze, thaw and the destructor treat this Freezer as unusable.
        group_.clear();
    }
}

Freezer::~Freezer() {
    if (group_.empty()) return;
    thaw();
    // The cgroup can go once its processes have ended: they are the test's.
    std::ifstream procs(group_ / "cgroup.procs");
    // The group was thawed first, so the SIGKILL sent to each member can take effect.
    for (pid_t pid; procs >> pid;) ::kill(pid, SIGKILL);
    // rmdir fails while members remain, so it is tried up to 100 times, 50 ms apart, about 5
    // seconds in all; after that the group is left behind.
    for (int i = 0; i < 100; ++i) {
        if (::rmdir(group_.c_str()) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool Freezer::write(const char* file, const std::string& value) {
    std::ofstream out(group_ / file);
    // Flushed so that a write refused by the kernel shows in the stream state that is checked
    // next.
    out << value << std::flush;
    if (!out) error_ = "cannot write " + value + " to " + (group_ / file).string();
    return static_cast<bool>(out);
}

bool Freezer::freeze(pid_t pid) {
    if (group_.empty()) return false;
    // The pid joins the group before the state is set, so it is frozen along with the rest.
    if (!write("cgroup.procs", std::to_string(pid)) || !write("freezer.state", "FROZEN")) return false;
    std::string now;
    // Freezing is not immediate: freezer.state is polled up to 1000 times, 10 ms apart, about 10
    // seconds in all, until it reads FROZEN.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream state(group_ / "freezer.state");
        state >> now;
        if (now == "FROZEN") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "the cgroup never froze (" + now + ")";
    return false;
}

void Freezer::thaw() {
    if (!group_.empty()) write("freezer.state", "THAWED");
}

}  // namespace test_support
