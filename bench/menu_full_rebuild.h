#pragma once

// The way a menu bar was shown before it was synced in place: every widget
// destroyed and the whole bar built anew at each change. It lives here, to be
// measured beside the shipped sync; the shell never does this.

#include <optional>
#include <vector>

#include "host/menu_sync.h"
#include "host/testing/menu_widgets.h"

class FullRebuild {
public:
    explicit FullRebuild(host::testing::FakeMenuWidgets& widgets) : widgets_(widgets) {}

    void show(const host::MenuBar& bar) {
        const std::vector<host::testing::FakeMenuWidget*> shown = widgets_.bar();
        for (auto* widget : shown) widgets_.destroy(widget);
        // A fresh sync knows no widget, so it builds every one.
        sync_.emplace(widgets_);
        sync_->sync(bar);
    }

private:
    host::testing::FakeMenuWidgets& widgets_;
    std::optional<host::MenuSync> sync_;
};
