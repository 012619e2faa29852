#pragma once

// Hands work to the GLib main context from any thread, in posting order.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace host::gtk {

// A FIFO of tasks drained by one GLib idle source at a fixed priority. Each
// dispatch runs only the tasks queued before it began, so a task that posts
// another lets the loop turn first.
class TaskQueue {
public:
    explicit TaskQueue(int priority) : priority_(priority) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue();

    void push(std::function<void()> task);

private:
    static int dispatch(void* self) noexcept;
    void drain();

    int priority_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    unsigned source_ = 0;  // the scheduled idle source, 0 when none
};

// The thread that created the backend and runs the loop.
class MainThread {
public:
    MainThread() : id_(std::this_thread::get_id()) {}
    bool current() const { return std::this_thread::get_id() == id_; }

private:
    std::thread::id id_;
};

// Runs `task` on the main context as soon as it can, from any thread; for
// code that has no backend at hand (releasing toolkit objects from a callback
// that may run elsewhere).
void on_main_context(std::function<void()> task);

// Flushes standard streams and ends the process at once.
[[noreturn]] void end_now(int status);

}  // namespace host::gtk
