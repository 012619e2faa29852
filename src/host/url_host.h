#pragma once

// The host of a URL as the URL Standard reads it, which is what WebKit does:
// the same text for the same host, or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace host {

// `input` is the host part of an authority, tabs and newlines removed.
// For a special scheme (http, https, ws, wss, ftp, file) the host is
// percent-decoded and read as an IPv6 address ("[::1]", serialised
// compressed), an IPv4 address in any of its forms ("0x7f.1" is
// "127.0.0.1") or an ASCII domain in lower case. Any other scheme's host is
// opaque: kept as written, case included, with controls and non-ASCII
// bytes percent-encoded. Nothing for what the standard refuses (a forbidden
// code point, an empty domain, a malformed address) and for what it would
// map through IDNA: a domain that is not ASCII or has a label starting with
// "xn--" is refused rather than read another way.
std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace host
