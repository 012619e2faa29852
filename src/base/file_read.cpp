#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::string> os_failure(int err) {
    return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
    // Not blocking: opening a FIFO for reading would wait for a writer.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return os_failure(errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return os_failure(errno);
    if (!S_ISREG(st.st_mode)) return fail(path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return fail(path.string() + " is larger than its limit");
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // One byte more than the limit allows tells a file that grew meanwhile.
    while (got < text.size() && got <= limit) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == text.size() && got <= limit) text.resize(std::min(text.size() * 2, limit + 1));
    }
    if (got > limit) return fail(path.string() + " is larger than its limit");
    text.resize(got);
    return text;
}

}  // namespace base
