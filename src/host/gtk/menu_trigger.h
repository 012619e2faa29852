#pragma once

#include <memory>
#include <mutex>

namespace host::gtk {

class GtkBackend;

// The menu model's observer runs on whatever thread changed the model; this
// turns a burst of changes into one re-render on the main thread, and goes
// quiet once the backend is gone.
class MenuTrigger : public std::enable_shared_from_this<MenuTrigger> {
public:
    explicit MenuTrigger(GtkBackend* owner) : owner_(owner) {}
    void changed();
    void detach();

private:
    void render();

    std::mutex mutex_;
    GtkBackend* owner_;
    bool pending_ = false;
};

}  // namespace host::gtk
