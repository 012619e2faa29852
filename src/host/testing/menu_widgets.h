#pragma once

// The test backend's menu widgets: kept in line with the model by the same
// host::MenuSync as the real backend's, recording the widget work done.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/menu_sync.h"

namespace host::testing {

struct FakeMenuWidget {
    EntryLook look;  // as last set; `checked` is the mark shown
    std::shared_ptr<const MenuBinding> binding;
    std::vector<FakeMenuWidget*> children;
    FakeMenuWidget* parent = nullptr;
};

// Widget operations since the bar was set (or the counts were reset).
struct MenuWidgetWork {
    int created = 0;
    int destroyed = 0;
    int texts = 0;
    int enabled = 0;
    int checks = 0;
    int accelerators = 0;

    int total() const { return created + destroyed + texts + enabled + checks + accelerators; }
};

class FakeMenuWidgets final : public MenuWidgets {
public:
    const std::vector<FakeMenuWidget*>& bar() const { return bar_; }
    MenuWidgetWork work;

    // As the toolkit does on a click: a check widget flips its own mark, then
    // the entry bound to it now is picked. Gives the id picked, if any.
    std::optional<std::string> activate(FakeMenuWidget& widget);

    Widget create(const EntryLook& look, std::shared_ptr<const MenuBinding> binding) override;
    void insert(Widget parent, Widget child, std::size_t position) override;
    void destroy(Widget widget) override;
    void set_text(Widget widget, const std::string& text) override;
    void set_enabled(Widget widget, bool enabled) override;
    void set_checked(Widget widget, bool checked) override;
    bool checked(Widget widget) const override;
    void set_accelerator(Widget widget, const std::optional<std::string>& from,
                         const std::optional<std::string>& to) override;

private:
    std::vector<FakeMenuWidget*>& siblings_of(FakeMenuWidget* parent) {
        return parent ? parent->children : bar_;
    }
    void forget(FakeMenuWidget* widget);

    std::vector<FakeMenuWidget*> bar_;
    std::vector<std::unique_ptr<FakeMenuWidget>> owned_;
};

}  // namespace host::testing
