/*
 * Turns errno values into the system's message text and writes whole buffers to a descriptor,
 * retrying after interrupted writes. write_diagnostic builds its full line first, so that one
 * write_all call carries it.
 */
#include "base/io.h"

#include <cerrno>
#include <system_error>

namespace base {

std::string os_message(int err) { return std::system_category().message(err); }

std::string os_error(int err) { return os_message(err) + " (os error " + std::to_string(err) + ")"; }

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void write_diagnostic(std::string_view text) {
    std::string line = "talvenix: ";
    line += text;
    line += '\n';
    (void)write_all(STDERR_FILENO, line);
}

}  // namespace base
