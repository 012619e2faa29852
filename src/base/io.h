#pragma once

// File descriptors and the system's error texts, shared by every module.

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

namespace base {

// Owns one file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The system's text for an errno value: "No such file or directory".
std::string os_message(int err);

// The same with its number: "No such file or directory (os error 2)".
std::string os_error(int err);

// Writes all of `data`, through interrupted and short writes. False when a
// write fails (errno tells why) or makes no progress.
bool write_all(int fd, std::string_view data);

// Writes "talvenix: <text>\n" to standard error in one piece, so that lines
// from several threads never interleave within a line. A failure is ignored:
// there is nowhere else to report it.
void write_diagnostic(std::string_view text);

}  // namespace base
