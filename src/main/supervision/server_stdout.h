#pragma once

// The server's standard output: its first line is the port line, the rest
// is copied to the shell's standard error.

#include <cstddef>

#include "base/io.h"
#include "main/supervision/line_channel.h"

namespace supervision {

// The longest later line the stdout reader forwards whole; a longer one is
// forwarded in pieces of at most this many bytes.
inline constexpr std::size_t max_server_line = 1024 * 1024;

// The longest first line the reader hands over: the port line is read whole,
// whatever blanks surround the number. A longer one is no port line, and an
// empty text goes in its place; the rest of it is dropped.
inline constexpr std::size_t max_first_line = 16 * 1024 * 1024;

// The stdout reader's body: the first line goes to `first_line` (unless it
// is not valid UTF-8), each later line to `copy_fd` ending in "\n", invalid
// bytes replaced by U+FFFD. Stops at end of stream or a read error, and
// closes `stdout_fd`. Time and memory stay linear in what the server writes.
void read_server_stdout(base::UniqueFd stdout_fd, LineSender first_line, int copy_fd = 2);

}  // namespace supervision
