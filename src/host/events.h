#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "host/geometry.h"
#include "host/window.h"

namespace host {

// An event name that pages may listen to and receive: non-empty, of ASCII
// letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

struct PageLoad {
    enum class Kind { Started, Finished };
    Kind kind = Kind::Started;
    std::string url;
};

struct WindowEvent {
    // LoadFailed: a load of the top frame ended without its page (the
    // network, the server); the window still shows what it showed before.
    // Loads that were stopped or refused are not failures.
    // PageCrashed: the page's own process ended without being asked to (it
    // crashed, or was ended for using too much memory); the window shows
    // nothing until something loads a page again.
    enum class Kind {
        CloseRequested,
        Moved,
        Resized,
        Focused,
        Unfocused,
        Destroyed,
        LoadFailed,
        PageCrashed
    };
    Kind kind = Kind::CloseRequested;
    Position position;               // Moved: the new outer position
    Size size;                       // Resized: the new inner size
    std::string url;                 // LoadFailed: the URL that did not load
    bool over_memory_limit = false;  // PageCrashed: ended for its memory use

    // CloseRequested only: keeps the window open.
    void prevent_close() { prevented_ = true; }
    bool close_prevented() const { return prevented_; }

private:
    bool prevented_ = false;
};

struct RunEvent {
    enum class Kind { Ready, ExitRequested, Exit };
    Kind kind = Kind::Ready;
    int status = 0;  // ExitRequested and Exit: the exit status
};

// Answers one IPC call exactly once; later answers are ignored. Copies answer
// the same call, and any of them may answer from any thread.
class Responder {
public:
    using Send = std::function<void(bool ok, const base::json::Value& value, const std::string& error)>;
    explicit Responder(Send send);
    void resolve(const base::json::Value& value) const;
    void reject(const std::string& error) const;
    bool answered() const;

private:
    struct Shared;
    void answer(bool ok, const base::json::Value& value, const std::string& error) const;
    std::shared_ptr<Shared> shared_;
};

struct Invoke {
    std::string command;     // as the page sent it
    base::json::Value args;  // always an object
    Window window;           // the calling page's window
    Responder responder;
};

}  // namespace host
