#pragma once

// One shell per user (per value of HOME): an exclusive lock on a file and a
// Unix-domain socket on which the first instance hears later launches knock.
// Both live in the user's private runtime folder ($XDG_RUNTIME_DIR); only
// where that is not set, in the shared /tmp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace startup::instance {

// 64-bit FNV-1a of the id's bytes.
std::uint64_t fnv1a(std::string_view bytes);

// <dir>/talvenix-<16 hex digits of fnv1a(id)>
std::filesystem::path base(const std::filesystem::path& dir, std::string_view id);

struct ClaimOptions {
    std::filesystem::path dir = "/tmp";
    // The folder must be this user's and closed to everyone else (mode
    // 0700), as the runtime folder is; /tmp is shared, and only the lock
    // file's own checks hold there.
    bool private_dir = false;
    std::chrono::milliseconds deadline{15'000};
    std::chrono::milliseconds retry{250};
};

// $XDG_RUNTIME_DIR (private) when it is set to an absolute path, else /tmp.
ClaimOptions options_from_environment();

// A listening socket when this launch is the first instance (the lock is then
// held until the process ends); none when another instance holds the lock (it
// was knocked, or the knock was given up); an error when no claim could be
// made, including a lock file that is not a regular file owned by this user
// and a runtime folder that is not private to this user.
base::Result<std::optional<base::UniqueFd>> claim(std::string_view id);
base::Result<std::optional<base::UniqueFd>> claim(std::string_view id, const ClaimOptions& options);

// Calls on_knock once per accepted connection; never returns. An accept
// error counts as one knock however long it lasts, and is tried again after
// a pause that grows while it lasts, so that a lack of descriptors neither
// spins nor floods the caller.
[[noreturn]] void serve(base::UniqueFd listener, const std::function<void()>& on_knock);

// Removes the instance socket that a claim of this process bound for `id`,
// and nothing else: a file that has taken its place since stays. The lock
// file stays.
void release(std::string_view id);

}  // namespace startup::instance
