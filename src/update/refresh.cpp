#include <optional>
#include <string>

#include "host/app.h"
#include "host/url.h"
#include "update/status.h"

namespace update {

std::string newer_page_url(std::string_view launch_url, std::string_view word) {
    return host::with_query(launch_url, "stopped=newer&update=" + std::string(word));
}

void Updates::refresh(const host::App& app) {
    MenuLook look;
    std::optional<std::string_view> word;
    {
        auto state = lock();
        look = menu_look(state->phase);
        if (state->newer_catalog_shown) word = page_word(state->page_state);
    }
    // Nothing below holds the lock: the menu calls may wait for the main
    // thread, which may itself be waiting to take it.
    if (const host::MenuItem* item = menu_item()) {
        item->set_text(std::string(look.text));
        item->set_enabled(look.enabled);
    }
    (void)app.emit_to("main", "update-state", status().to_json());
    if (const std::string* launch = launch_url(); launch && word) {
        if (auto window = app.window("main"))
            (void)window->perform(host::Navigate{newer_page_url(*launch, *word)});
    }
}

}  // namespace update
