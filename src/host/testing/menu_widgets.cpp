/*
 * Fake menu widgets held in memory. Each is a FakeMenuWidget owned by owned_ and linked into bar_
 * or its parent's children. Every operation counts itself in work, so tests can check how much
 * widget work MenuSync did.
 */
#include "host/testing/menu_widgets.h"

#include <algorithm>
#include <variant>

namespace host::testing {

namespace {
// create hands out FakeMenuWidget pointers as handles, which every operation casts back.
FakeMenuWidget* as_fake(MenuWidgets::Widget widget) { return static_cast<FakeMenuWidget*>(widget); }
}  // namespace

std::optional<std::string> FakeMenuWidgets::activate(FakeMenuWidget& widget) {
    // A widget shown disabled neither flips its mark nor picks.
    if (!widget.look.enabled) return std::nullopt;
    // The widget's own mark flips first, as the toolkit does; a later sync sees the flip through
    // checked().
    if (widget.look.kind == EntryLook::Kind::Check) widget.look.checked = !widget.look.checked;
    const auto& entry = widget.binding->entry;
    // The bound model entry decides the pick separately. A MenuItem gives its id only while its
    // model is enabled, and a CheckItem toggles its model state and gives its id. Every other kind
    // gives nothing.
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
        if (item->enabled()) return item->id();
    } else if (const auto* check = std::get_if<CheckItem>(&entry)) {
        if (!check->enabled()) return std::nullopt;
        check->set_checked(!check->checked());
        return check->id();
    }
    return std::nullopt;
}

MenuWidgets::Widget FakeMenuWidgets::create(const EntryLook& look,
                                            std::shared_ptr<const MenuBinding> binding) {
    ++work.created;
    auto widget = std::make_unique<FakeMenuWidget>();
    widget->look = look;
    widget->binding = std::move(binding);
    // owned_ keeps the widget alive until destroy; the returned pointer is the handle.
    owned_.push_back(std::move(widget));
    return owned_.back().get();
}

void FakeMenuWidgets::insert(Widget parent, Widget child, std::size_t position) {
    auto* fake = as_fake(child);
    fake->parent = as_fake(parent);
    auto& siblings = siblings_of(fake->parent);
    // A position past the end appends.
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(position, siblings.size())),
                    fake);
}

// Drops the widget and all its descendants from owned_, children first, while the parent still
// holds their list.
void FakeMenuWidgets::forget(FakeMenuWidget* widget) {
    for (auto* child : widget->children) forget(child);
    std::erase_if(owned_, [&](const auto& owned) { return owned.get() == widget; });
}

void FakeMenuWidgets::destroy(Widget widget) {
    ++work.destroyed;
    auto* fake = as_fake(widget);
    // Only the widget itself is unlinked from its siblings; its children go with it.
    std::erase(siblings_of(fake->parent), fake);
    forget(fake);
}

void FakeMenuWidgets::set_text(Widget widget, const std::string& text) {
    ++work.texts;
    as_fake(widget)->look.text = text;
}

void FakeMenuWidgets::set_enabled(Widget widget, bool enabled) {
    ++work.enabled;
    as_fake(widget)->look.enabled = enabled;
}

void FakeMenuWidgets::set_checked(Widget widget, bool checked) {
    ++work.checks;
    as_fake(widget)->look.checked = checked;
}

bool FakeMenuWidgets::checked(Widget widget) const { return as_fake(widget)->look.checked; }

// The previous accelerator is ignored; only the new one is stored.
void FakeMenuWidgets::set_accelerator(Widget widget, const std::optional<std::string>&,
                                      const std::optional<std::string>& to) {
    ++work.accelerators;
    as_fake(widget)->look.accelerator = to;
}

}  // namespace host::testing
