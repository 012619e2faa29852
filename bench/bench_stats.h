#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Median and spread of a set of durations, printed in milliseconds.
inline double millis(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e6; }

// Without a limit: a reference printed beside what is measured.
inline void report(const char* what, std::vector<std::chrono::nanoseconds> samples,
                   std::optional<double> limit_ms) {
    std::sort(samples.begin(), samples.end());
    double median = millis(samples[samples.size() / 2]);
    std::printf("%s: n=%zu min=%.3f ms median=%.3f ms max=%.3f ms", what, samples.size(),
                millis(samples.front()), median, millis(samples.back()));
    if (limit_ms) {
        std::printf(" (limit %.1f ms: %s)", *limit_ms, median < *limit_ms ? "ok" : "OVER");
    }
    std::printf("\n");
}

// The most memory this process has held (VmHWM), in kB; -1 when unknown.
inline long peak_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}
