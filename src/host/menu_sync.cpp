/*
 * Keeps toolkit menu widgets in line with the menu model by comparing entries position by
 * position. sync reads the bar's menus and gives their titles mnemonics with bar_titles.
 * sync_children then keeps, rebuilds or appends one Shown record per entry and trims the surplus.
 * update changes only the fields whose look differs and recurses into submenus, while make builds
 * a fresh widget subtree. The Shown tree in bar_ is the only record of what is displayed, so
 * widget changes must go through these methods to keep later comparisons correct.
 */
#include "host/menu_sync.h"

#include <cctype>
#include <set>
#include <variant>

namespace host {

namespace {

using Kind = EntryLook::Kind;

// Each Submenu converts to a MenuEntry, so the bar's menus go through the same sync_children as
// any submenu's items.
std::vector<MenuEntry> entries_of(const std::vector<Submenu>& menus) { return {menus.begin(), menus.end()}; }

std::vector<std::string> titles_of(const std::vector<Submenu>& menus) {
    std::vector<std::string> titles;
    titles.reserve(menus.size());
    for (const auto& menu : menus) titles.push_back(menu.text());
    return titles;
}

// The position of the title's own mnemonic ("&" before a character other
// than "&"), if it has one.
std::optional<std::size_t> own_mnemonic(const std::string& title) {
    // Walks pairs and skips "&&" as a literal ampersand: in "R&&D &Tools" the answer is 6, the
    // "T". A lone "&" at the end has no following character and gives none.
    for (std::size_t i = 0; i + 1 < title.size(); ++i) {
        if (title[i] != '&') continue;
        if (title[i + 1] != '&') return i + 1;
        ++i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> bar_titles(const std::vector<std::string>& titles) {
    // Lowercased letters already used by earlier titles: "File" then "Format" become "&File" and
    // "F&ormat".
    std::set<char> taken;
    std::vector<std::string> out;
    out.reserve(titles.size());
    for (const auto& title : titles) {
        // A title with its own mnemonic keeps it unchanged and reserves that letter for later
        // titles, even if an earlier title took it.
        if (auto at = own_mnemonic(title)) {
            taken.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(title[*at]))));
            out.push_back(title);
            continue;
        }
        std::string marked;
        for (std::size_t i = 0; i < title.size(); ++i) {
            const auto c = static_cast<unsigned char>(title[i]);
            if (title[i] == '&') {
                ++i;  // "&&" is a literal "&"
                continue;
            }
            // ASCII only: a mnemonic is typed with Alt and a plain key.
            if (c >= 0x80 || !std::isalnum(c)) continue;
            // insert gives false for a letter already taken, and the search moves to the next
            // character.
            if (!taken.insert(static_cast<char>(std::tolower(c))).second) continue;
            marked = title.substr(0, i) + "&" + title.substr(i);
            break;
        }
        // A title with no free ASCII letter or digit stays unmarked.
        out.push_back(marked.empty() ? title : std::move(marked));
    }
    return out;
}

// Titles are recomputed on every sync, so renaming one menu can move the mnemonics of later menus;
// update shows that as a text change.
void MenuSync::sync(const MenuBar& bar) {
    const auto menus = bar.menus();
    const auto titles = bar_titles(titles_of(menus));
    sync_children(nullptr, bar_, entries_of(menus), &titles);
}

void MenuSync::sync_children(MenuWidgets::Widget parent, std::vector<Shown>& shown,
                             const std::vector<MenuEntry>& items, const std::vector<std::string>* titles) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        EntryLook look = look_of(items[i]);
        // Only the bar's own menus get the marked titles; nested items pass null and keep the
        // model's text.
        if (titles) look.text = (*titles)[i];
        // Entries are compared by index: one beyond what is shown is appended at its position.
        if (i >= shown.size()) {
            shown.push_back(make(items[i], std::move(look)));
            widgets_.insert(parent, shown.back().widget, i);
        } else if (shown[i].look.kind != look.kind || shown[i].look.mark != look.mark ||
                   shown[i].look.more_accelerators != look.more_accelerators) {
            // A widget is made with its unshown shortcuts; other ones need another widget.
            widgets_.destroy(shown[i].widget);
            shown[i] = make(items[i], std::move(look));
            // The replacement goes back at the same index, because destroy removed the old widget
            // from its parent.
            widgets_.insert(parent, shown[i].widget, i);
        } else {
            update(shown[i], items[i], std::move(look));
        }
    }
    // Widgets past the end of the model's list are dropped from the back. An insertion in the
    // middle therefore shows as changes at every later position plus one append.
    while (shown.size() > items.size()) {
        widgets_.destroy(shown.back().widget);
        shown.pop_back();
    }
}

void MenuSync::update(Shown& shown, const MenuEntry& entry, EntryLook look) {
    // Each setter runs only for a field that differs from the recorded look, so an unchanged entry
    // costs no widget calls.
    if (shown.look.text != look.text) widgets_.set_text(shown.widget, look.text);
    if (shown.look.enabled != look.enabled) widgets_.set_enabled(shown.widget, look.enabled);
    if (shown.look.accelerator != look.accelerator)
        widgets_.set_accelerator(shown.widget, shown.look.accelerator, look.accelerator);
    // The toolkit flips a mark on a pick by itself; compare with what it shows.
    if (look.kind == Kind::Check && widgets_.checked(shown.widget) != look.checked)
        widgets_.set_checked(shown.widget, look.checked);
    // The look is recorded after the setters so the next sync compares against what the widget now
    // shows.
    shown.look = std::move(look);
    // Rebinding makes a pick on a kept widget report the entry now at this position.
    shown.binding->entry = entry;
    if (const auto* submenu = std::get_if<Submenu>(&entry))
        sync_children(shown.widget, shown.children, submenu->items(), nullptr);
}

// Builds an entry's widget and, for a submenu, each item's widget recursively, inserting them into
// it; the caller inserts the returned widget into its parent.
MenuSync::Shown MenuSync::make(const MenuEntry& entry, EntryLook look) {
    Shown shown;
    shown.binding = std::make_shared<MenuBinding>(MenuBinding{entry});
    shown.widget = widgets_.create(look, shown.binding);
    shown.look = std::move(look);
    if (const auto* submenu = std::get_if<Submenu>(&entry)) {
        const auto items = submenu->items();
        shown.children.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Nested items use their plain look, without mnemonic marking.
            shown.children.push_back(make(items[i], look_of(items[i])));
            widgets_.insert(shown.widget, shown.children.back().widget, i);
        }
    }
    return shown;
}

}  // namespace host
