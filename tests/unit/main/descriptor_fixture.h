#pragma once

// A process out of descriptors (EMFILE), for a forked child only: its limit
// is lowered to a few above the highest descriptor open now, and the rest is
// filled with the null device.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Gives the filling descriptors, lowest first; closing some frees exactly those.
inline std::vector<int> use_up_descriptors() {
    int highest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    const rlim_t limit = static_cast<rlim_t>(highest) + 16;
    const rlimit lowered{limit, limit};
    std::vector<int> fillers;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    return fillers;
}
