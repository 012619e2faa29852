/*
 * Prefixes the text with the program name and adds a newline, then writes it to standard error,
 * retrying after signal interruptions and continuing after partial writes.
 */
#include "main/diagnostic_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void write_diagnostic(std::string_view what) {
    std::string line = "talvenix: ";
    line += what;
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere else to report it
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}
