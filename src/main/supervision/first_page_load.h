#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace supervision {

// The instant the first page load started; set once, read from any thread.
class FirstPageLoad {
public:
    using Clock = std::chrono::steady_clock;

    // Stores `at` unless an instant is already stored; true when stored.
    bool set_once(Clock::time_point at = Clock::now()) {
        std::int64_t expected = empty;
        const std::int64_t value = at.time_since_epoch().count();
        return ticks_.compare_exchange_strong(expected, value == empty ? value + 1 : value);
    }
    std::optional<Clock::time_point> get() const {
        const std::int64_t v = ticks_.load();
        if (v == empty) return std::nullopt;
        return Clock::time_point(Clock::duration(v));
    }
    // Whole milliseconds from the first page load until `now`; 0 when unset.
    std::uint64_t millis_since(Clock::time_point now = Clock::now()) const {
        const auto at = get();
        if (!at || now <= *at) return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *at).count());
    }

private:
    static constexpr std::int64_t empty = INT64_MIN;
    std::atomic<std::int64_t> ticks_{empty};
};

}  // namespace supervision
