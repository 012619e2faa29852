/*
 * Moves work onto the GLib main context. A TaskQueue batches tasks behind at most one idle source
 * at a time, and on_main_context boxes a single task in a source of its own; in both, a task that
 * panics ends the process.
 */
#include "host/gtk/main_loop.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>

#include "base/panic.h"
#include "host/gtk/gobject.h"

namespace host::gtk {

void end_now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors, so buffered output is flushed by hand
    // first.
    _exit(status);
}

void exit_after_panic() { end_now(101); }

TaskQueue::~TaskQueue() {
    std::lock_guard lock(mutex_);
    if (source_ != 0) g_source_remove(source_);
}

void TaskQueue::push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Only the first task since the last drain schedules a source; later ones join its batch.
    if (source_ == 0) {
        source_ = g_idle_add_full(priority_, &TaskQueue::dispatch, this, nullptr);
    }
}

int TaskQueue::dispatch(void* self) noexcept {
    static_cast<TaskQueue*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void TaskQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // The batch is swapped out under the lock and run after the lock is released, so a task
        // may push without deadlock; clearing source_ here makes such a push schedule a fresh
        // source.
        batch.swap(tasks_);
        source_ = 0;
    }
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (const base::Panic&) {
            exit_after_panic();
        }
    }
}

namespace {
int run_boxed(void* data) noexcept {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (const base::Panic&) {
        exit_after_panic();
    }
    return G_SOURCE_REMOVE;
}
// GLib calls this once the source is gone, so the task and everything it captured are released on
// the main context too.
void free_boxed(void* data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void on_main_context(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_boxed, new std::function<void()>(std::move(task)), &free_boxed);
}

}  // namespace host::gtk
