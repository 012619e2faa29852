/*
 * Coalesces menu-model changes from any thread into one render_menus call on the main context,
 * until detach.
 */
#include "host/gtk/menu_trigger.h"

#include "host/gtk/gtk_backend.h"
#include "host/gtk/main_loop.h"

namespace host::gtk {

void MenuTrigger::changed() {
    std::lock_guard lock(mutex_);
    if (!owner_ || pending_) return;
    pending_ = true;
    // The captured shared pointer keeps the trigger alive until render runs.
    on_main_context([self = shared_from_this()] { self->render(); });
}

void MenuTrigger::render() {
    GtkBackend* owner = nullptr;
    {
        std::lock_guard lock(mutex_);
        pending_ = false;
        owner = owner_;
    }
    if (owner) owner->render_menus();
}

void MenuTrigger::detach() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
}

}  // namespace host::gtk
