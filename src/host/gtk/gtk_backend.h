#pragma once

// The GTK 3 + WebKitGTK 4.1 backend. Every method but post() and
// on_main_thread() runs on the main thread (the core makes sure of it).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/gtk/main_loop.h"
#include "host/gtk/web_window.h"

namespace host::gtk {

class MenuTrigger;

class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    void attach(EventSink* sink, const AppConfig* config) override;

    bool on_main_thread() const override { return main_thread_.current(); }
    void post(std::function<void()> task) override { tasks_.push(std::move(task)); }
    void post_idle(std::function<void()> task) override { idle_tasks_.push(std::move(task)); }
    void run() override;
    void quit() override;
    void end_process(int status) override;

    base::Result<BackendWindow*> create_window(const WindowConfig& config, const Icon& icon,
                                               const std::string& start_url) override;
    base::Result<std::optional<Monitor>> primary_monitor() override;
    base::Result<std::vector<Monitor>> monitors() override;

    void set_menu_bar(const MenuBar& bar) override;

    void show_message(const MessageDialog& dialog, DialogAnswer answer) override;
    void file_dialog(const std::string& label, bool save, const base::json::Value& options,
                     std::function<void(std::optional<std::string>)> answer) override;
    base::Result<void> open_url(const std::string& url) override;
    std::optional<bool> network_metered() override;

    // Brings the menu bar of every window in line with the model.
    void render_menus();

private:
    WebKitWebView* make_web_view(const std::string& label);
    void connect_window_signals(WebWindow& w);
    void connect_view_signals(WebWindow& w);
    // Navigations, answers, failed loads: what the page may do to the window.
    void connect_policy_signals(WebWindow& w);
    void connect_page_prompts(WebWindow& w);
    void connect_web_process_signals(WebWindow& w);
    bool on_script_dialog(const std::string& label, WebKitScriptDialog* dialog);
    void on_ipc(const std::string& label, void* value, void* reply);
    // A download from any frame of any window: refused, or saved where the
    // user chooses.
    void on_download(WebKitDownload* download);
    // Forgets the window, then tells the core: Destroyed, and the last
    // window closed when it was the last.
    void on_window_destroyed(const std::string& label);
    void render_menu(WebWindow& w);
    void perform_role(const std::string& label, const StandardItem& item);
    void show_about(const std::string& label, const std::optional<AboutMetadata>& about);
    void request_close(const std::string& label);

    MainThread main_thread_;
    TaskQueue tasks_;
    TaskQueue idle_tasks_;
    EventSink* sink_ = nullptr;
    const AppConfig* config_ = nullptr;
    WebKitWebContext* context_ = nullptr;  // kept for the process's life
    std::map<std::string, std::unique_ptr<WebWindow>> windows_;
    std::optional<MenuBar> menu_bar_;
    std::shared_ptr<MenuTrigger> menu_trigger_;
    GtkWidget* about_ = nullptr;   // the About dialog while it is open
    bool icon_files_set_ = false;  // the whole icon set is on its way or there
};

}  // namespace host::gtk
