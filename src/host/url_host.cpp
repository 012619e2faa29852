/*
 * Parses and serialises the host of a URL. Text in brackets is read as an IPv6 address in any
 * scheme, and other hosts of non-special schemes are kept opaque and percent-encoded. Hosts of
 * special schemes are percent-decoded, lower-cased and checked as ASCII domains, and non-ASCII
 * text and "xn--" labels are refused rather than mapped. A domain whose last label is a number
 * must parse as an IPv4 address, printed in dotted decimal, and IPv6 addresses are printed in
 * brackets with their longest zero run compressed.
 */
#include "host/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"

namespace host {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Refused in every host.
bool forbidden_host_code_point(unsigned char c) {
    // The length is given because the set begins with a NUL, which would otherwise end it at once;
    // the set holds 17 code points.
    static constexpr std::string_view set("\0\t\n\r #/:<>?@[\\]^|", 17);
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Refused in a domain besides: the other controls, "%" and DEL.
bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, octal after a leading "0", hex after
// "0x". Values beyond 32 bits are all alike here: too large.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    // "0x" alone leaves no digits and reads as 0. "010" is octal 8, and "09" fails because 9 is
    // not an octal digit.
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int d = base::hex_digit(c);
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        // Clamping at 2^33 stops overflow, and the clamped value still fails every limit in ipv4,
        // the highest of which is 2^32.
        value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(d), std::uint64_t{1} << 33);
    }
    return value;
}

// The domain's last label (a final empty one left out) is a number: then
// the domain is an IPv4 address or nothing.
bool ends_in_a_number(std::string_view domain) {
    auto parts = base::split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Example: "foo.09" ends in a number, so it must be an address, and since "09" is not valid
    // octal the host is refused.
    if (!last.empty() && std::ranges::all_of(last, is_digit)) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4(std::string_view domain) {
    auto parts = base::split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto n = ipv4_number(parts[i]);
        if (!n) return std::nullopt;
        const bool last = i + 1 == parts.size();
        // The last part fills every byte that the others leave.
        const std::uint64_t limit = last ? std::uint64_t{1} << (8 * (5 - parts.size())) : 256;
        if (*n >= limit) return std::nullopt;
        address = last ? address + *n : address + (*n << (8 * (3 - i)));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

using Pieces = std::array<std::uint16_t, 8>;

// The dotted IPv4 tail of an IPv6 address, into the two pieces at `at`.
bool ipv6_tail(std::string_view text, std::size_t& p, Pieces& pieces, std::size_t& at) {
    if (at > 6) return false;
    int numbers = 0;
    while (p < text.size()) {
        if (numbers > 0) {
            if (text[p] != '.' || numbers >= 4) return false;
            ++p;
        }
        if (p >= text.size() || !is_digit(text[p])) return false;
        int value = -1;
        while (p < text.size() && is_digit(text[p])) {
            // A value of 0 with another digit following means a leading zero, so "01" fails while
            // "0" passes.
            if (value == 0) return false;  // no leading zero
            value = (value < 0 ? 0 : value * 10) + (text[p] - '0');
            if (value > 255) return false;
            ++p;
        }
        pieces[at] = static_cast<std::uint16_t>(pieces[at] * 0x100 + value);
        if (++numbers == 2 || numbers == 4) ++at;
    }
    return numbers == 4;
}

std::optional<Pieces> ipv6(std::string_view text) {
    Pieces pieces{};
    std::size_t at = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    if (p < text.size() && text[p] == ':') {
        if (p + 1 >= text.size() || text[p + 1] != ':') return std::nullopt;
        p += 2;
        compress = ++at;
    }
    while (p < text.size()) {
        if (at == 8) return std::nullopt;
        if (text[p] == ':') {
            if (compress) return std::nullopt;
            ++p;
            // A colon at the start of a piece means the previous piece already consumed one, so
            // this is "::". It stands for at least one zero piece, which is why `at` moves on:
            // "1:2:3:4:5:6:7::8" reaches eight pieces before the 8 and fails.
            compress = ++at;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read. A fifth leaves a hex digit next, which is neither ":"
        // nor "." and fails.
        while (length < 4 && p < text.size() && base::hex_digit(text[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(base::hex_digit(text[p]));
            ++p;
            ++length;
        }
        if (p < text.size() && text[p] == '.') {
            if (length == 0) return std::nullopt;
            // The digits read as hex belong to the dotted tail, so the position is rewound and
            // they are read again in decimal.
            p -= length;
            if (!ipv6_tail(text, p, pieces, at)) return std::nullopt;
            break;
        }
        if (p < text.size() && text[p] == ':') {
            if (++p >= text.size()) return std::nullopt;
        } else if (p < text.size()) {
            return std::nullopt;
        }
        pieces[at++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces after the "::" move to the end; zeros fill the gap.
        std::size_t swaps = at - *compress;
        // Example: "1::2" leaves 1 in piece 0, compress at 2 and 2 in piece 2; one swap moves the
        // 2 to piece 7.
        for (std::size_t i = 7; i != 0 && swaps > 0; --i, --swaps)
            std::swap(pieces[i], pieces[*compress + swaps - 1]);
    } else if (at != 8) {
        return std::nullopt;
    }
    return pieces;
}

// Lower-case hex, the first longest run of two or more zero pieces as "::".
std::string serialise(const Pieces& pieces) {
    // A best of 8 means no run. Starting best_length at 1 makes only runs of two or more count,
    // and the strict comparison keeps the first of equal runs.
    std::size_t best = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            // The piece before the run already ended with ":", so one more makes "::", and at the
            // start both are written. Example: pieces 1,0,0,0,0,0,0,2 give "[1::2]".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (pieces[i] >> shift) & 0xF;
            if (d != 0 || started || shift == 0) {
                out += digits[d];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out + "]";
}

std::optional<std::string> opaque_host(std::string_view input) {
    if (std::ranges::any_of(input, [](unsigned char c) { return forbidden_host_code_point(c); }))
        return std::nullopt;
    return base::percent_encode(input);
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::nullopt;
        const auto pieces = ipv6(input.substr(1, input.size() - 2));
        if (!pieces) return std::nullopt;
        return serialise(*pieces);
    }
    if (!special) return opaque_host(input);
    // Checks run on the decoded text, so a forbidden character written percent-encoded is still
    // refused.
    const std::string domain = base::ascii_lower(base::percent_decode(input));
    if (domain.empty()) return std::nullopt;
    if (std::ranges::any_of(domain,
                            [](unsigned char c) { return c >= 0x80 || forbidden_domain_code_point(c); }))
        return std::nullopt;
    for (std::string_view label : base::split(domain, '.')) {
        if (label.starts_with("xn--")) return std::nullopt;
    }
    if (ends_in_a_number(domain)) return ipv4(domain);
    return domain;
}

}  // namespace host
