#pragma once

// One window's menu bar in GTK widgets, kept in line with the model by
// host::MenuSync: a change of the model changes only the widgets it concerns.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/menu.h"
#include "host/menu_sync.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace host::gtk {

class MenuView final : public MenuWidgets {
public:
    struct Actions {
        std::function<void(const StandardItem&)> on_role;
        std::function<void(const std::string&)> on_pick;
    };

    // Puts an empty menu bar into `slot`, with its shortcuts on `window`.
    MenuView(GtkWindow* window, GtkWidget* slot, Actions actions);
    ~MenuView() override;
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    // Brings the widgets in line with `bar`.
    void show(const MenuBar& bar);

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
    GtkWindow* window_;
    GtkWidget* bar_;
    GObjectPtr<GtkAccelGroup> accel_;
    Actions actions_;
    MenuSync sync_{*this};
};

}  // namespace host::gtk
