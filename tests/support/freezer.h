#pragma once

// A process that cannot die at once, as one stuck in uninterruptible I/O (a
// hung network volume, a FUSE file system, a device): the cgroup v1 freezer
// holds a frozen process, SIGKILL and all, until it is thawed. The cgroup v2
// freezer lets SIGKILL through, so it cannot stand in. Needs root.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace test_support {

class Freezer {
public:
    Freezer();
    ~Freezer();  // thaws and removes the cgroup
    Freezer(const Freezer&) = delete;
    Freezer& operator=(const Freezer&) = delete;

    // Empty when the freezer is usable, else why not.
    const std::string& error() const { return error_; }
    // Moves `pid` into the cgroup and freezes it; false with error() set.
    bool freeze(pid_t pid);
    void thaw();

private:
    bool write(const char* file, const std::string& value);

    std::filesystem::path group_;
    std::string error_;
};

}  // namespace test_support
