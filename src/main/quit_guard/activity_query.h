#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace quit_guard {

// How long one activity query may hold its caller: the connect and the reads
// end by `budget` after the start; a blocked write has its own `budget`.
inline constexpr std::chrono::milliseconds activity_budget{1500};

// The most an activity answer may hold: a real one is a few hundred bytes.
inline constexpr std::size_t activity_answer_limit = 1024 * 1024;

// GET /api/activity over HTTP/1.0 on 127.0.0.1:`port`; gives everything the
// server sent until it closed the connection, as raw bytes. An answer
// larger than activity_answer_limit fails, as an unreadable one: reading
// stops there.
base::Result<std::string> query_activity(std::uint16_t port,
                                         std::chrono::milliseconds budget = activity_budget);

}  // namespace quit_guard
