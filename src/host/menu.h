#pragma once

// The menu model: plain shared objects that the shell builds and changes from
// any thread; the backend renders them and follows every change. Copies of a
// handle refer to the same entry.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace host {

enum class Role {
    About,
    Hide,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
    CloseWindow,
};

struct AboutMetadata {
    std::string name;
    std::string version;
};

namespace menu_detail {
struct Node;
}

class MenuItem;
class CheckItem;
class Separator;
class StandardItem;
class Submenu;
using MenuEntry = std::variant<MenuItem, CheckItem, Separator, StandardItem, Submenu>;

// Common to every entry: identity and change notification.
class MenuNode {
public:
    const std::string& id() const;
    bool same_as(const MenuNode& other) const { return node_ == other.node_; }

protected:
    explicit MenuNode(std::shared_ptr<menu_detail::Node> node) : node_(std::move(node)) {}
    std::shared_ptr<menu_detail::Node> node_;
};

class MenuItem : public MenuNode {
public:
    // `accelerator` in "CmdOrCtrl+Shift+X" notation; an unreadable one is an
    // error. `more_accelerators` answer too but are not shown in the menu:
    // the desktop's own keys for the same command, beside the shown one.
    static base::Result<MenuItem> create(std::string id, std::string text, bool enabled,
                                         std::optional<std::string> accelerator = std::nullopt,
                                         std::vector<std::string> more_accelerators = {});
    std::string text() const;
    bool enabled() const;
    std::optional<std::string> accelerator() const;
    const std::vector<std::string>& more_accelerators() const;
    void set_text(std::string text) const;
    void set_enabled(bool enabled) const;

private:
    using MenuNode::MenuNode;
    friend struct menu_detail::Node;
};

// How a check item's mark is drawn: a box, or a radio mark where one of
// several items is chosen.
enum class CheckMark { Box, Radio };

class CheckItem : public MenuNode {
public:
    static base::Result<CheckItem> create(std::string id, std::string text, bool enabled, bool checked,
                                          std::optional<std::string> accelerator = std::nullopt,
                                          CheckMark mark = CheckMark::Box);
    std::string text() const;
    bool enabled() const;
    bool checked() const;
    CheckMark mark() const;
    void set_checked(bool checked) const;
    void set_enabled(bool enabled) const;

private:
    using MenuNode::MenuNode;
    friend struct menu_detail::Node;
};

class Separator : public MenuNode {
public:
    static Separator create();

private:
    using MenuNode::MenuNode;
    friend struct menu_detail::Node;
};

// A system action; its label and shortcut are the role's defaults.
class StandardItem : public MenuNode {
public:
    // `about` names the application in the About, Hide and Quit labels; the
    // About item also shows it.
    static StandardItem create(Role role, std::optional<AboutMetadata> about = std::nullopt);
    Role role() const;
    std::string text() const;                        // the role's default label
    std::optional<std::string> accelerator() const;  // the role's default shortcut
    bool enabled() const;                            // every role has an action here: always true
    const std::optional<AboutMetadata>& about() const;

private:
    using MenuNode::MenuNode;
    friend struct menu_detail::Node;
};

class Submenu : public MenuNode {
public:
    // An empty id gets a generated one.
    static Submenu create(std::string id, std::string text, bool enabled, std::vector<MenuEntry> items = {});
    std::string text() const;
    bool enabled() const;
    std::vector<MenuEntry> items() const;
    void set_items(std::vector<MenuEntry> items) const;  // replaces all items at once
    void append(MenuEntry item) const;
    void set_enabled(bool enabled) const;
    // Depth-first search by id among the items.
    std::optional<MenuEntry> find(const std::string& id) const;

private:
    using MenuNode::MenuNode;
    friend struct menu_detail::Node;
};

class MenuBar {
public:
    static MenuBar create(std::vector<Submenu> menus);
    std::vector<Submenu> menus() const;
    std::optional<MenuEntry> find(const std::string& id) const;
    std::optional<Submenu> find_submenu(const std::string& id) const;

    // The backend's observer: called after every change anywhere in the bar,
    // on the thread that made the change.
    void set_observer(std::function<void()> on_change) const;

private:
    struct Data;
    explicit MenuBar(std::shared_ptr<Data> d) : d_(std::move(d)) {}
    std::shared_ptr<Data> d_;
};

// Everything a toolkit shows of one entry, read at once. Submenu items are not
// part of it.
struct EntryLook {
    enum class Kind { Item, Check, Separator, Standard, Submenu };
    Kind kind = Kind::Item;
    std::string text;
    bool enabled = true;
    bool checked = false;
    CheckMark mark = CheckMark::Box;
    Role role = Role::About;
    std::optional<std::string> accelerator;
    std::vector<std::string> more_accelerators;  // fixed when the entry is made

    bool operator==(const EntryLook&) const = default;
};
EntryLook look_of(const MenuEntry& entry);

// Default label and shortcut of a role on this platform.
std::string role_label(Role role, const std::optional<AboutMetadata>& about);
std::optional<std::string> role_accelerator(Role role);

}  // namespace host
