/*
 * Fetches over HTTPS through the libcurl functions that load_curl supplies. The streaming http_get
 * configures one easy handle, replaces any caller Accept-Encoding with identity, and hands each
 * body chunk to the caller's sink through on_body. on_body shares a Transfer with it, so the
 * status is checked once and the sink's error is carried back out. The buffered overload collects
 * the body under a size limit on top of it, and reason_phrase maps a status to its standard text.
 */
#include "update/http.h"

#include <exception>
#include <memory>
#include <new>

#include "update/lib_curl.h"

namespace update {

namespace {

// State shared between http_get and on_body for one transfer; it lives on http_get's stack for the
// whole easy_perform.
struct Transfer {
    const CurlApi* lib = nullptr;
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    std::optional<base::Error> sink_error;
    bool status_checked = false;
    bool success_status = false;
};

// ASCII-only case-insensitive comparison, enough for header names; bytes outside A to Z compare as
// they are.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// libcurl's write callback. A return other than size * n makes libcurl stop with
// CURLE_WRITE_ERROR, which http_get then tells apart by the flags set here.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The response code is read once, on the first chunk, and decides for every later chunk.
    if (!t->status_checked) {
        long status = 0;
        t->lib->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        t->status_checked = true;
        t->success_status = status >= 200 && status <= 299;
    }
    // An error page's body is never wanted: stop reading it.
    if (!t->success_status) return 0;
    const std::size_t len = size * n;
    // An exception must not unwind through libcurl's C frames.
    try {
        // A failing sink's error is kept so that http_get reports it instead of libcurl's generic
        // write error.
        auto taken = (*t->sink)({reinterpret_cast<const std::uint8_t*>(data), len});
        if (!taken) {
            t->sink_error = std::move(taken.error());
            return 0;
        }
    } catch (const std::bad_alloc&) {
        t->sink_error = base::Error{"out of memory"};
        return 0;
    } catch (const std::exception& e) {
        t->sink_error = base::Error{e.what()};
        return 0;
    }
    return len;
}

}  // namespace

base::Result<long> http_get(const HttpRequest& request, const BodySink& sink) {
    auto loaded = load_curl();
    if (!loaded)
        return base::fail("error sending request for url (" + request.url + "): " + loaded.error().text);
    const CurlApi& lib = **loaded;
    std::unique_ptr<CURL, decltype(lib.easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
    if (!curl)
        return base::fail("error sending request for url (" + request.url +
                          "): could not create an HTTP client");
    // Owns the header list; it starts null and grows through slist_append.
    std::unique_ptr<curl_slist, decltype(lib.slist_free_all)> headers(nullptr, lib.slist_free_all);
    Headers sent;
    // Drops the caller's Accept-Encoding in any letter case, so that exactly one, identity, is
    // sent.
    for (const auto& header : request.headers)
        if (!iequals(header.first, "accept-encoding")) sent.push_back(header);
    sent.emplace_back("Accept-Encoding", "identity");
    for (const auto& [name, value] : sent) {
        const std::string line = name + ": " + value;
        curl_slist* next = lib.slist_append(headers.get(), line.c_str());
        if (!next) return base::fail("out of memory");
        // slist_append returns the list's head, which after the first append is the pointer
        // already held. release comes before reset because reset with that same pointer would free
        // the list it keeps.
        headers.release();
        headers.reset(next);
    }

    Transfer t;
    t.lib = &lib;
    t.curl = curl.get();
    t.sink = &sink;
    // libcurl writes its own message here on failure, so the buffer must outlive easy_perform.
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Limits both the first request and each redirect to https.
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate names the host.
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) lib.easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    lib.easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Never decode: no CURLOPT_ACCEPT_ENCODING, and a Content-Encoding that the
    // server sends anyway is left alone.
    lib.easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.request.count()));
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
    // No byte at all for the read time-out counts as a stalled transfer.
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The read time-out in milliseconds is rounded up to whole seconds, with a minimum of one:
    // 2500 ms gives 3, 1000 gives 1, and 0 gives 1.
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                    std::max(1L, static_cast<long>((request.timeouts.read.count() + 999) / 1000)));
    // Larger pieces for an archive of hundreds of megabytes: fewer writes.
    lib.easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = lib.easy_perform(c);
    long status = 0;
    // The status is read after the transfer whether or not it succeeded; with no answer it stays
    // 0.
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The sink's own error comes first, as it stands.
    if (t.sink_error) return std::unexpected(std::move(*t.sink_error));
    // A write error caused by on_body refusing a non-2xx body is not a failure: the status is
    // returned for the caller to judge.
    const bool stopped_error_body = rc == CURLE_WRITE_ERROR && t.status_checked && !t.success_status;
    if (rc != CURLE_OK && !stopped_error_body) {
        // The error buffer is more specific when it is filled; otherwise curl's generic text for
        // the code is used.
        std::string detail = errbuf[0] ? std::string(errbuf) : std::string(lib.easy_strerror(rc));
        return base::fail("error sending request for url (" + request.url + "): " + detail);
    }
    return status;
}

// Buffers the body on top of the streaming http_get.
CheckResult<HttpResponse> http_get(const HttpRequest& request, std::size_t limit,
                                   const std::string& too_large) {
    HttpResponse response;
    bool over = false;
    auto got = http_get(request, [&](std::span<const std::uint8_t> chunk) -> base::Result<void> {
        // Checked as limit minus what is held, so that no sum can overflow: with limit 100, 90
        // bytes held and a 20-byte chunk, 20 > 10 fails.
        if (chunk.size() > limit - response.body.size()) {
            over = true;
            return base::fail(too_large);
        }
        response.body.insert(response.body.end(), chunk.begin(), chunk.end());
        return {};
    });
    // over tells the limit's own failure apart from a transfer error, which passes through TRY
    // below.
    if (!got && over)
        return std::unexpected(CheckError(CheckError::Kind::TooLarge, std::move(got.error().text)));
    const long status = TRY(std::move(got));
    response.status = status;
    // Keeps HttpResponse's rule that only a 2xx status has a body.
    if (status < 200 || status > 299) response.body.clear();
    return response;
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

}  // namespace update
