/*
 * Builds the Sessions menu in two steps: sessions_plan turns a MenuState into plain Row values,
 * and build_rows turns those into host entries. The plan is the fixed head from the layout table,
 * one radio-marked item per session, then the action rows after a separator. fill_sessions
 * replaces the submenu's whole contents with the result, and sessions_menu creates the top-level
 * menu filled from an empty state.
 */
#include "menus/sessions_menu.h"

#include "base/utf8.h"
#include "menus/menu_layout.h"

namespace menus {

namespace {

// Counted in UTF-8 scalar values; longer labels become 59 of them plus "…", so no label exceeds 60
// before "&" is doubled.
constexpr std::size_t max_label = 60;

bool ends_with_separator(const std::vector<Row>& rows) {
    return !rows.empty() && std::holds_alternative<SeparatorRow>(rows.back());
}

// The prefix keeps action ids apart from fixed ids and "session:" ids: action id "rename" becomes
// "session-action:rename".
std::string action_id(std::string_view id) { return "session-action:" + std::string(id); }

// Separators only between rows: never first, never two in a row, never last.
std::vector<Row> action_block(const std::vector<ActionRow>& actions) {
    std::vector<Row> block;
    for (const auto& row : actions) {
        // Trace for ids "-", "a", "-", "-", "b", "-": the first is skipped on an empty block, the
        // second adds one separator after a, the third is skipped after a separator, and the last
        // is popped below, giving a, separator, b.
        if (row.id == "-") {
            if (!block.empty() && !ends_with_separator(block)) block.emplace_back(SeparatorRow{});
        } else if (!row.children.empty()) {
            SubmenuRow sub{menu_label(row.label), {}};
            for (const auto& child : row.children)
                sub.entries.push_back({action_id(child.id), menu_label(child.label)});
            block.emplace_back(std::move(sub));
        } else {
            block.emplace_back(
                ItemRow{action_id(row.id), menu_label(row.label), std::nullopt, true, std::nullopt});
        }
    }
    if (ends_with_separator(block)) block.pop_back();
    return block;
}

base::Result<host::MenuEntry> build_row(const Row& row) {
    if (auto* item = std::get_if<ItemRow>(&row)) {
        // One session is open at a time: its mark is a radio mark.
        if (item->checked)
            return host::CheckItem::create(item->id, item->title, item->enabled, *item->checked,
                                           item->accelerator, host::CheckMark::Radio);
        return host::MenuItem::create(item->id, item->title, item->enabled, item->accelerator);
    }
    if (std::holds_alternative<SeparatorRow>(row)) return host::Separator::create();
    const auto& sub = std::get<SubmenuRow>(row);
    std::vector<host::MenuEntry> entries;
    entries.reserve(sub.entries.size());
    for (const auto& entry : sub.entries) {
        auto item = TRY(host::MenuItem::create(entry.id, entry.title, true));
        entries.emplace_back(std::move(item));
    }
    // Submenus get an empty id and are always enabled, as are their entries.
    return host::Submenu::create("", sub.title, true, std::move(entries));
}

}  // namespace

// Cutting comes before escaping, so the length limit counts the text as written: a 70-character
// title becomes 59 characters and "…", and "R&D" becomes "R&&D".
std::string menu_label(std::string_view text) {
    std::string cut;
    if (base::utf8::scalar_count(text) > max_label) {
        cut = std::string(base::utf8::take_scalars(text, max_label - 1)) + "\u2026";
    } else {
        cut = std::string(text);
    }
    std::string out;
    out.reserve(cut.size());
    for (char c : cut) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

std::vector<Row> sessions_plan(const MenuState& state) {
    std::vector<Row> rows;
    // An estimate: head, sessions, actions and one separator; submenu children are not counted.
    rows.reserve(2 + state.sessions.size() + state.actions.size() + 1);
    // Role rows would be skipped here; the head has none. Head strings are copied because ItemRow
    // owns its text.
    for (const auto& row : fixed_menu("sessions-menu").rows) {
        if (auto* item = std::get_if<FixedItem>(&row)) {
            std::optional<std::string> accelerator;
            if (item->accelerator) accelerator.emplace(*item->accelerator);
            rows.emplace_back(ItemRow{std::string(item->id), std::string(item->title), std::move(accelerator),
                                      item->enabled, std::nullopt});
        } else if (std::holds_alternative<SeparatorLine>(row)) {
            rows.emplace_back(SeparatorRow{});
        }
    }
    for (const auto& session : state.sessions) {
        // Every session gets a mark: true for the open one, false otherwise, including when no id
        // is open.
        bool open = state.open_id && *state.open_id == session.id;
        rows.emplace_back(ItemRow{"session:" + std::to_string(session.id), menu_label(session.name),
                                  std::nullopt, true, open});
    }
    auto block = action_block(state.actions);
    if (!block.empty()) {
        // The head ends with a separator, so with no sessions none is added here; after a session
        // one is.
        if (!ends_with_separator(rows)) rows.emplace_back(SeparatorRow{});
        for (auto& row : block) rows.push_back(std::move(row));
    }
    return rows;
}

// TRY returns the first failure and discards the entries already built, so no partial list ever
// reaches a menu.
base::Result<std::vector<host::MenuEntry>> build_rows(const std::vector<Row>& rows) {
    std::vector<host::MenuEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        auto entry = TRY(build_row(row));
        entries.push_back(std::move(entry));
    }
    return entries;
}

base::Result<void> fill_sessions(const host::Submenu& menu, const MenuState& state) {
    // Nothing is diffed: every state replaces every entry, head included.
    auto entries = build_rows(sessions_plan(state));
    // On failure the menu is emptied rather than left showing the previous state.
    if (!entries) {
        menu.set_items({});
        return std::unexpected(std::move(entries.error()));
    }
    menu.set_items(std::move(*entries));
    return {};
}

base::Result<host::Submenu> sessions_menu() {
    auto menu = host::Submenu::create("sessions-menu", "Sessions", true);
    // An empty state yields only the head: View All Sessions and its separator.
    TRY(fill_sessions(menu, MenuState{}));
    return menu;
}

}  // namespace menus
