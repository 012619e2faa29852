#pragma once

// The modification time an archive entry carries, for the file, link or
// folder made from it.

#include <sys/stat.h>

#include <ctime>

namespace update {

struct Times {
    bool set = false;
    timespec mtime{};

    // Access time left alone, modification time from the archive.
    const timespec* values(timespec (&out)[2]) const {
        out[0].tv_sec = 0;
        out[0].tv_nsec = UTIME_OMIT;
        out[1] = mtime;
        return out;
    }
};

}  // namespace update
