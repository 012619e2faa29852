#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/io.h"

namespace base {

namespace {

Result<std::string> os_failure(int err) { return fail(os_error(err)); }

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
    // Not blocking: opening a FIFO for reading would wait for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return os_failure(errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return os_failure(errno);
    if (!S_ISREG(st.st_mode)) return fail(path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return fail(path.string() + " is larger than its limit");
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // One byte more than the limit allows tells a file that grew meanwhile.
    while (got < text.size() && got <= limit) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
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
