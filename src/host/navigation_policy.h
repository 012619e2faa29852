#pragma once

// What a window's web view may show and save. The backend asks these about
// every navigation, every answer that would replace or enter a page and every
// download, so that the rules are one set, whatever the toolkit.

#include <string>
#include <string_view>

namespace host {

// What the application itself last asked the window to show: the start page,
// a Navigate or a Reload. Its origin is the only one the top frame shows.
class ShellTarget {
public:
    void loading(std::string_view url);
    const std::string& url() const { return url_; }
    const std::string& origin() const { return origin_; }  // empty when the URL has none

private:
    std::string url_;
    std::string origin_;
};

// A navigation of some frame to `url`. WebKit does not say which frame, so
// this refuses only what no frame of the application needs: schemes that
// are not web content (mailto:, file:, ...) and the local pages, unless the
// application itself shows one. The top frame's destination is judged again
// when its answer arrives (response_allowed).
bool navigation_allowed(const ShellTarget& shell, std::string_view url);

// An answer from `url` (after any redirect) about to fill a frame.
struct Response {
    std::string_view url;
    bool top_frame = false;
    bool download = false;  // an attachment, or a type no frame can show
};
// The top frame takes the application's own target, or its origin over
// http(s); a frame below it may show anything, but never starts a download.
bool response_allowed(const ShellTarget& shell, const Response& response);

// A download of `url`: only of the application's origin over http(s), or a
// blob: made there. WebKit does not say which frame started a download; a
// blob carries its maker's origin and a page can only download its own
// origin's URLs, so this keeps out every frame that is not the application.
// data: URLs carry no origin and are refused.
bool download_allowed(const ShellTarget& shell, std::string_view url);

}  // namespace host
