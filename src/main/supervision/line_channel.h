#pragma once

// An unbounded channel of texts with one sender and one receiver. The
// receiver learns when the sender is gone (disconnected) as well as when a
// text arrived, which is what tells a silent server from a slow one.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace supervision {

namespace detail {
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> texts;
    bool sender_alive = true;
};
}  // namespace detail

class LineSender {
public:
    LineSender() = default;
    explicit LineSender(std::shared_ptr<detail::Shared> s) : shared_(std::move(s)) {}
    LineSender(LineSender&&) noexcept = default;
    LineSender& operator=(LineSender&& other) noexcept {
        if (this != &other) {
            disconnect();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;
    ~LineSender() { disconnect(); }

    void send(std::string text) {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->texts.push_back(std::move(text));
        }
        shared_->changed.notify_all();
    }

    // Dropping the sender disconnects; this does it early.
    void disconnect() {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->sender_alive = false;
        }
        shared_->changed.notify_all();
        shared_.reset();
    }

private:
    std::shared_ptr<detail::Shared> shared_;
};

class LineReceiver {
public:
    struct Timeout {};
    struct Disconnected {};
    using Received = std::variant<std::string, Timeout, Disconnected>;

    LineReceiver() = default;
    explicit LineReceiver(std::shared_ptr<detail::Shared> s) : shared_(std::move(s)) {}

    // Waits up to `timeout` for a text. A text already sent is given even
    // after the sender is gone; Disconnected only once the channel is empty.
    template <class Rep, class Period>
    Received recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!shared_) return Disconnected{};
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, timeout,
                                  [&] { return !shared_->texts.empty() || !shared_->sender_alive; });
        return take(lock);
    }

private:
    Received take(std::unique_lock<std::mutex>&) {
        if (!shared_->texts.empty()) {
            std::string text = std::move(shared_->texts.front());
            shared_->texts.pop_front();
            return text;
        }
        if (!shared_->sender_alive) return Disconnected{};
        return Timeout{};
    }

    std::shared_ptr<detail::Shared> shared_;
};

inline std::pair<LineSender, LineReceiver> make_line_channel() {
    auto shared = std::make_shared<detail::Shared>();
    return {LineSender(shared), LineReceiver(shared)};
}

}  // namespace supervision
