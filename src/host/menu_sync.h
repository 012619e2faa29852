#pragma once

// Keeps a toolkit's menu widgets in line with the menu model. The first sync
// builds everything; later ones touch only what differs from what is shown,
// so an unchanged model costs no widget work and an open menu stays open
// while its neighbours, or its own rows, change.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu.h"

namespace host {

// The model entry that a widget stands for. A widget kept across syncs is
// rebound to the entry now in its place, so a pick reports the current one.
struct MenuBinding {
    MenuEntry entry;
};

// What a toolkit does to show a menu bar. A widget is an opaque handle; the
// bar itself is the parent nullptr.
class MenuWidgets {
public:
    using Widget = void*;
    virtual ~MenuWidgets() = default;
    // One entry; a submenu comes with an empty menu of its own.
    virtual Widget create(const EntryLook& look, std::shared_ptr<const MenuBinding> binding) = 0;
    virtual void insert(Widget parent, Widget child, std::size_t position) = 0;
    // Destroys a widget and everything in it.
    virtual void destroy(Widget widget) = 0;
    virtual void set_text(Widget widget, const std::string& text) = 0;
    virtual void set_enabled(Widget widget, bool enabled) = 0;
    virtual void set_checked(Widget widget, bool checked) = 0;
    // The toolkit's own mark, which a pick may have flipped.
    virtual bool checked(Widget widget) const = 0;
    virtual void set_accelerator(Widget widget, const std::optional<std::string>& from,
                                 const std::optional<std::string>& to) = 0;
};

class MenuSync {
public:
    explicit MenuSync(MenuWidgets& widgets) : widgets_(widgets) {}
    MenuSync(const MenuSync&) = delete;
    MenuSync& operator=(const MenuSync&) = delete;

    // Changes only the widgets whose entry looks different now.
    void sync(const MenuBar& bar);

private:
    struct Shown {
        MenuWidgets::Widget widget = nullptr;
        EntryLook look;
        std::shared_ptr<MenuBinding> binding;
        std::vector<Shown> children;
    };

    void sync_children(MenuWidgets::Widget parent, std::vector<Shown>& shown,
                       const std::vector<MenuEntry>& items, const std::vector<std::string>* titles);
    void update(Shown& shown, const MenuEntry& entry, EntryLook look);
    Shown make(const MenuEntry& entry, EntryLook look);

    MenuWidgets& widgets_;
    std::vector<Shown> bar_;
};

// The titles of a bar's menus in the "&" notation: a title without a mnemonic
// of its own gets one on its first letter or digit that no menu before it took.
std::vector<std::string> bar_titles(const std::vector<std::string>& titles);

}  // namespace host
