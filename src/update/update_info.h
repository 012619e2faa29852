#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace update {

// The three limits of one exchange with the release server.
struct Timeouts {
    std::chrono::milliseconds request{30'000};  // whole exchange, connect to last body byte
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds read{60'000};  // longest wait for more data
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a check that found a newer version hands on to the download and the install.
struct UpdateInfo {
    std::string version;          // canonical, without leading "v"
    std::string current_version;  // canonical
    std::string download_url;
    std::string signature;  // Base64 of the minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    Headers headers;  // the check's configured headers, reused for the download
    Timeouts timeouts;
};

}  // namespace update
