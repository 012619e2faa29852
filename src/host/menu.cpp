/*
 * A menu model shared between the application and a menu bar. Each handle wraps a shared Node, and
 * copies of a handle share that node. One process-wide mutex guards every node's changeable
 * fields. Submenus keep weak links from their children back to themselves, and top menus keep weak
 * links to the bars that show them. A change runs under that mutex, gathers the observers of every
 * bar reachable up those links, releases the mutex and then calls them. Creation checks
 * accelerators and generates an id when none is given, and role defaults supply labels and
 * accelerators for standard items.
 */
#include "host/menu.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "host/accelerator.h"

namespace host {
namespace menu_detail {

using Kind = EntryLook::Kind;

// One entry of the model. Everything but the id may change and is guarded by
// the model's mutex; the id never changes after creation.
struct BarState;

struct Node {
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    // Set only through CheckItem::create; other kinds keep Box.
    CheckMark mark = CheckMark::Box;
    std::optional<std::string> accelerator;
    std::vector<std::string> more_accelerators;
    // Set only through StandardItem::create; every other kind keeps About, which look_of still
    // copies into its snapshot.
    Role role = Role::About;
    std::optional<AboutMetadata> about;
    // Filled only for Submenu nodes, by create, set_items and append.
    std::vector<MenuEntry> items;
    // Where this entry is shown: the submenus that hold it and, for a top
    // menu, the bars. A change walks up these to the bars' observers.
    std::vector<std::weak_ptr<Node>> parents;
    std::vector<std::weak_ptr<BarState>> bars;

    // Picks the handle alternative from kind, so the variant's type always matches the node it
    // holds.
    static MenuEntry wrap(std::shared_ptr<Node> n);
    // Every handle alternative exposes node_, so one visitor serves them all; it returns a
    // reference, so the shared pointer is not copied.
    static const std::shared_ptr<Node>& of(const MenuEntry& e) {
        return std::visit([](const auto& h) -> const std::shared_ptr<Node>& { return h.node_; }, e);
    }
    template <class H>
    static H make(std::shared_ptr<Node> n) {
        return H(std::move(n));
    }
};

// State of a menu bar: its top menus know it, so that a change to any entry
// below them reaches its observer.
struct BarState {
    // Each of these top menus holds a weak link back to this state in its bars list.
    std::vector<Submenu> menus;
    // Set under the model lock by set_observer; change calls it only after that lock is released.
    std::function<void()> observer;
};

namespace {

// One lock for the whole model: menus are small, changes are rare, and an
// entry may sit in menus of several bars.
std::mutex& model_mutex() {
    // A function-local static is built on first use, so callers in other translation units never
    // see it unconstructed.
    static std::mutex m;
    return m;
}

std::string generated_id(std::string_view prefix) {
    static std::atomic<unsigned long> counter{0};
    // One counter serves every prefix: an item then a separator get "__item-1" and
    // "__separator-2".
    return "__" + std::string(prefix) + "-" + std::to_string(++counter);
}

const std::shared_ptr<Node>& node_of(const MenuEntry& e) { return Node::of(e); }

std::optional<MenuEntry> find_locked(const std::vector<MenuEntry>& items, const std::string& id,
                                     int depth = 0) {
    // A menu made to contain itself would recurse forever; entries nested more than 64 levels down
    // are not searched.
    if (depth > 64) return std::nullopt;
    for (const auto& e : items) {
        const auto& n = node_of(e);
        // Depth-first, each entry before its children; with duplicate ids the first one met wins.
        if (n->id == id) return e;
        if (n->kind == Kind::Submenu) {
            if (auto found = find_locked(n->items, id, depth + 1)) return found;
        }
    }
    return std::nullopt;
}

// Each Submenu converts into the MenuEntry variant, so the bar's menus can be searched like any
// item list.
std::vector<MenuEntry> as_entries(const std::vector<Submenu>& menus) { return {menus.begin(), menus.end()}; }

// The caller holds the model lock. Links to submenus or bars that are gone
// are dropped on the way.
void link_locked(const std::vector<MenuEntry>& items, const std::shared_ptr<Node>& parent) {
    for (const auto& e : items) {
        auto& parents = node_of(e)->parents;
        std::erase_if(parents, [](const auto& w) { return w.expired(); });
        // Linking is idempotent: a parent is recorded once, however often the same item is linked
        // to it.
        const bool linked = std::ranges::any_of(parents, [&](const auto& w) { return w.lock() == parent; });
        if (!linked) parents.push_back(parent);
    }
}

void unlink_locked(const std::vector<MenuEntry>& items, const std::shared_ptr<Node>& parent) {
    for (const auto& e : items) {
        std::erase_if(node_of(e)->parents, [&](const auto& w) {
            auto p = w.lock();
            return !p || p == parent;
        });
    }
}

// Observers of every bar that shows `changed`, collected under the lock and
// called after it is released so that they may read the model. `seen` stops
// a menu that was made to contain itself from being walked forever.
void observers_of_locked(const Node* changed, std::set<const void*>& seen,
                         std::vector<std::function<void()>>& out) {
    // Nodes and bar states share one seen set, so the pointers are kept as const void*.
    if (!seen.insert(changed).second) return;
    for (const auto& w : changed->bars) {
        auto bar = w.lock();
        // A bar reached along several paths adds its observer only once.
        if (bar && bar->observer && seen.insert(bar.get()).second) out.push_back(bar->observer);
    }
    for (const auto& w : changed->parents) {
        if (auto parent = w.lock()) observers_of_locked(parent.get(), seen, out);
    }
}

std::vector<std::function<void()>> observers_of_locked(const Node* changed) {
    std::vector<std::function<void()>> out;
    std::set<const void*> seen;
    observers_of_locked(changed, seen, out);
    return out;
}

template <class F>
void change(const std::shared_ptr<Node>& node, F&& mutate) {
    std::vector<std::function<void()>> notify;
    {
        std::lock_guard lock(model_mutex());
        // Mutators return false for a no-op, which notifies nobody; for example, set_enabled(true)
        // on an enabled entry.
        if (!mutate(*node)) return;
        notify = observers_of_locked(node.get());
    }
    // Observers run without the lock because std::mutex is not recursive: reading the model inside
    // one would otherwise deadlock.
    for (auto& f : notify) f();
}

template <class T, class F>
T read(const std::shared_ptr<Node>& node, F&& get) {
    std::lock_guard lock(model_mutex());
    return get(*node);
}

base::Result<void> check_accelerator(const std::optional<std::string>& accelerator) {
    // An absent accelerator passes; a present one must parse, and its error is passed up
    // unchanged.
    if (!accelerator) return {};
    TRY(parse_accelerator(*accelerator));
    return {};
}

}  // namespace

MenuEntry Node::wrap(std::shared_ptr<Node> n) {
    switch (n->kind) {
        case Kind::Item:
            return make<MenuItem>(std::move(n));
        case Kind::Check:
            return make<CheckItem>(std::move(n));
        case Kind::Separator:
            return make<Separator>(std::move(n));
        case Kind::Standard:
            return make<StandardItem>(std::move(n));
        case Kind::Submenu:
            return make<Submenu>(std::move(n));
    }
    return make<Separator>(std::move(n));
}

}  // namespace menu_detail

using menu_detail::Kind;
using menu_detail::Node;

const std::string& MenuNode::id() const { return node_->id; }

// --- MenuItem

base::Result<MenuItem> MenuItem::create(std::string id, std::string text, bool enabled,
                                        std::optional<std::string> accelerator,
                                        std::vector<std::string> more_accelerators) {
    TRY(menu_detail::check_accelerator(accelerator));
    // Every accelerator is checked before the node exists, so bad input builds nothing and
    // consumes no generated id.
    for (const auto& more : more_accelerators) TRY(menu_detail::check_accelerator(more));
    auto n = std::make_shared<Node>();
    n->kind = Kind::Item;
    // An empty id is replaced by a generated one such as "__item-3".
    n->id = id.empty() ? menu_detail::generated_id("item") : std::move(id);
    n->text = std::move(text);
    n->enabled = enabled;
    n->accelerator = std::move(accelerator);
    n->more_accelerators = std::move(more_accelerators);
    return MenuItem(std::move(n));
}

std::string MenuItem::text() const {
    return menu_detail::read<std::string>(node_, [](const Node& n) { return n.text; });
}
bool MenuItem::enabled() const {
    return menu_detail::read<bool>(node_, [](const Node& n) { return n.enabled; });
}
std::optional<std::string> MenuItem::accelerator() const { return node_->accelerator; }
const std::vector<std::string>& MenuItem::more_accelerators() const { return node_->more_accelerators; }
void MenuItem::set_text(std::string text) const {
    menu_detail::change(node_, [&](Node& n) {
        // Unchanged text returns false, so no observer is called.
        if (n.text == text) return false;
        n.text = std::move(text);
        return true;
    });
}
void MenuItem::set_enabled(bool enabled) const {
    // std::exchange returns the old value, so this is true only when the flag actually flipped.
    menu_detail::change(node_, [&](Node& n) { return std::exchange(n.enabled, enabled) != enabled; });
}

// --- CheckItem

base::Result<CheckItem> CheckItem::create(std::string id, std::string text, bool enabled, bool checked,
                                          std::optional<std::string> accelerator, CheckMark mark) {
    TRY(menu_detail::check_accelerator(accelerator));
    auto n = std::make_shared<Node>();
    n->kind = Kind::Check;
    n->id = id.empty() ? menu_detail::generated_id("check") : std::move(id);
    n->text = std::move(text);
    n->enabled = enabled;
    n->checked = checked;
    n->mark = mark;
    n->accelerator = std::move(accelerator);
    return CheckItem(std::move(n));
}

std::string CheckItem::text() const {
    return menu_detail::read<std::string>(node_, [](const Node& n) { return n.text; });
}
bool CheckItem::enabled() const {
    return menu_detail::read<bool>(node_, [](const Node& n) { return n.enabled; });
}
bool CheckItem::checked() const {
    return menu_detail::read<bool>(node_, [](const Node& n) { return n.checked; });
}
CheckMark CheckItem::mark() const { return node_->mark; }
void CheckItem::set_checked(bool checked) const {
    menu_detail::change(node_, [&](Node& n) { return std::exchange(n.checked, checked) != checked; });
}
void CheckItem::set_enabled(bool enabled) const {
    menu_detail::change(node_, [&](Node& n) { return std::exchange(n.enabled, enabled) != enabled; });
}

// --- Separator

Separator Separator::create() {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Separator;
    // Separators and standard items take no id from the caller; theirs is always generated.
    n->id = menu_detail::generated_id("separator");
    return Separator(std::move(n));
}

// --- StandardItem

StandardItem StandardItem::create(Role role, std::optional<AboutMetadata> about) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Standard;
    n->id = menu_detail::generated_id("standard");
    n->role = role;
    n->about = std::move(about);
    // The label follows the role and metadata: Quit with an about name of "Demo" reads "Quit
    // Demo".
    n->text = role_label(role, n->about);
    n->accelerator = role_accelerator(role);
    return StandardItem(std::move(n));
}

Role StandardItem::role() const { return node_->role; }
std::string StandardItem::text() const { return node_->text; }
std::optional<std::string> StandardItem::accelerator() const { return node_->accelerator; }
bool StandardItem::enabled() const { return node_->enabled; }
const std::optional<AboutMetadata>& StandardItem::about() const { return node_->about; }

// --- Submenu

Submenu Submenu::create(std::string id, std::string text, bool enabled, std::vector<MenuEntry> items) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Submenu;
    n->id = id.empty() ? menu_detail::generated_id("submenu") : std::move(id);
    n->text = std::move(text);
    n->enabled = enabled;
    n->items = std::move(items);
    std::lock_guard lock(menu_detail::model_mutex());
    // The new node has no parents or bars yet, so linking its children notifies nobody.
    menu_detail::link_locked(n->items, n);
    return Submenu(std::move(n));
}

std::string Submenu::text() const {
    return menu_detail::read<std::string>(node_, [](const Node& n) { return n.text; });
}
bool Submenu::enabled() const {
    return menu_detail::read<bool>(node_, [](const Node& n) { return n.enabled; });
}
std::vector<MenuEntry> Submenu::items() const {
    return menu_detail::read<std::vector<MenuEntry>>(node_, [](const Node& n) { return n.items; });
}
void Submenu::set_items(std::vector<MenuEntry> items) const {
    // The old items are released after the lock, in case one holds the last
    // reference to something whose destructor touches the model.
    std::vector<MenuEntry> old;
    menu_detail::change(node_, [&](Node& n) {
        // The old items are unlinked before the new ones are linked, so an entry in both lists
        // stays linked to this submenu.
        old = std::exchange(n.items, std::move(items));
        menu_detail::unlink_locked(old, node_);
        menu_detail::link_locked(n.items, node_);
        // Always true: replacing the items notifies the observers even if the list is the same.
        return true;
    });
}
void Submenu::append(MenuEntry item) const {
    menu_detail::change(node_, [&](Node& n) {
        // The item is linked before it is moved into the list, because the move empties the local.
        menu_detail::link_locked({item}, node_);
        n.items.push_back(std::move(item));
        return true;
    });
}
void Submenu::set_enabled(bool enabled) const {
    menu_detail::change(node_, [&](Node& n) { return std::exchange(n.enabled, enabled) != enabled; });
}
std::optional<MenuEntry> Submenu::find(const std::string& id) const {
    std::lock_guard lock(menu_detail::model_mutex());
    // Only the children are searched; the submenu's own id never matches.
    return menu_detail::find_locked(node_->items, id);
}

// --- MenuBar

struct MenuBar::Data : menu_detail::BarState {};

MenuBar MenuBar::create(std::vector<Submenu> menus) {
    auto d = std::make_shared<Data>();
    d->menus = std::move(menus);
    std::lock_guard lock(menu_detail::model_mutex());
    for (const auto& menu : d->menus) {
        auto& bars = menu_detail::Node::of(menu)->bars;
        // Links to bars that are gone are pruned each time a new bar takes a menu.
        std::erase_if(bars, [](const auto& w) { return w.expired(); });
        // A menu placed in several bars gets one link per bar, and every bar's observer hears its
        // changes.
        bars.push_back(std::static_pointer_cast<menu_detail::BarState>(d));
    }
    return MenuBar(std::move(d));
}

std::vector<Submenu> MenuBar::menus() const {
    std::lock_guard lock(menu_detail::model_mutex());
    // The copied handles still share their nodes with the bar.
    return d_->menus;
}

std::optional<MenuEntry> MenuBar::find(const std::string& id) const {
    std::lock_guard lock(menu_detail::model_mutex());
    // Unlike Submenu::find, this also matches the top menus themselves.
    return menu_detail::find_locked(menu_detail::as_entries(d_->menus), id);
}

std::optional<Submenu> MenuBar::find_submenu(const std::string& id) const {
    auto found = find(id);
    if (!found) return std::nullopt;
    // An entry found under the id but of another kind yields nullopt.
    if (auto* s = std::get_if<Submenu>(&*found)) return *s;
    return std::nullopt;
}

void MenuBar::set_observer(std::function<void()> on_change) const {
    std::lock_guard lock(menu_detail::model_mutex());
    d_->observer = std::move(on_change);
}

EntryLook look_of(const MenuEntry& entry) {
    const auto& node = menu_detail::Node::of(entry);
    // Every field is read under one lock, so the snapshot never mixes the values from before and
    // after a change.
    std::lock_guard lock(menu_detail::model_mutex());
    EntryLook look;
    look.kind = node->kind;
    look.text = node->text;
    look.enabled = node->enabled;
    look.checked = node->checked;
    look.mark = node->mark;
    look.role = node->role;
    look.accelerator = node->accelerator;
    look.more_accelerators = node->more_accelerators;
    return look;
}

// --- Role defaults on this desktop

std::string role_label(Role role, const std::optional<AboutMetadata>& about) {
    auto with_name = [&](std::string word) {
        // The name is added only when metadata is present and its name is non-empty: About with
        // "Demo" reads "About Demo", and without it just "About".
        if (about && !about->name.empty()) word += " " + about->name;
        return word;
    };
    switch (role) {
        case Role::About:
            return with_name("About");
        case Role::Hide:
            return with_name("Hide");
        case Role::Quit:
            return with_name("Quit");
        case Role::Undo:
            return "Undo";
        case Role::Redo:
            return "Redo";
        case Role::Cut:
            return "Cut";
        case Role::Copy:
            return "Copy";
        case Role::Paste:
            return "Paste";
        case Role::SelectAll:
            return "Select All";
        case Role::Fullscreen:
            return "Toggle Full Screen";
        case Role::Minimize:
            return "Minimize";
        case Role::Maximize:
            return "Zoom";
        case Role::CloseWindow:
            return "Close Window";
    }
    // Reached only for a role value outside the listed enumerators.
    return {};
}

std::optional<std::string> role_accelerator(Role role) {
    switch (role) {
        case Role::Quit:
            return "CmdOrCtrl+Q";
        case Role::Undo:
            return "CmdOrCtrl+Z";
        case Role::Redo:
            return "CmdOrCtrl+Shift+Z";
        case Role::Cut:
            return "CmdOrCtrl+X";
        case Role::Copy:
            return "CmdOrCtrl+C";
        case Role::Paste:
            return "CmdOrCtrl+V";
        case Role::SelectAll:
            return "CmdOrCtrl+A";
        case Role::Fullscreen:
            return "F11";
        case Role::CloseWindow:
            return "CmdOrCtrl+W";
        // About, Hide, Minimize and Maximize have no default shortcut.
        default:
            return std::nullopt;
    }
}

}  // namespace host
