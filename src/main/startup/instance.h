#pragma once

// One shell per user (per value of HOME): an exclusive lock on a file in /tmp
// and a Unix-domain socket on which the first instance hears later launches
// knock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace instance {

// 64-bit FNV-1a of the id's bytes.
std::uint64_t fnv1a(std::string_view bytes);

// /tmp/talvenix-<16 hex digits of fnv1a(id)>
std::filesystem::path base(std::string_view id);

struct ClaimOptions {
    std::filesystem::path dir = "/tmp";
    std::chrono::milliseconds deadline{15'000};
    std::chrono::milliseconds retry{250};
};

// A listening socket when this launch is the first instance (the lock is then
// held until the process ends); none when another instance holds the lock (it
// was knocked, or the knock was given up); an error when no claim could be
// made, including a lock file that is not a regular file owned by this user.
base::Result<std::optional<base::UniqueFd>> claim(std::string_view id);
base::Result<std::optional<base::UniqueFd>> claim(std::string_view id, const ClaimOptions& options);

// Calls on_knock once per accepted connection or accept error; never returns.
[[noreturn]] void serve(base::UniqueFd listener, const std::function<void()>& on_knock);

// Removes the instance socket; the lock file stays.
void release(std::string_view id);
void release(std::string_view id, const std::filesystem::path& dir);

}  // namespace instance
