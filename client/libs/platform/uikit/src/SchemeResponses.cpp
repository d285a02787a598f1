/*
 * Answers custom-scheme requests of the web view and reads what a page sent with them.
 * readPageRequest copies a request's method, headers and body into a Request, while the finish
 * functions complete the WebKit request with bytes, with a bare HTTP status or with a load error.
 * mimeOf derives a content type from an address. Nothing is kept between calls, and a request must
 * be finished only once.
 */
#include "SchemeResponses.h"

#include "cvn_platform_cholders/Glib.h"

#include <map>

namespace cvn::uikit::scheme {

namespace {

// Without 'unsafe-eval', eval and new Function fail in pages, while inline scripts still run.
// Kinds of content not named here, such as frames, fall back to default-src.
constexpr const char* kPagePolicy =
    "default-src this: data: blob:; script-src this: 'unsafe-inline'; style-src this: data: 'unsafe-inline'; "
    "img-src this: data: blob: http: https:; connect-src this: http: https:; media-src this: data: blob: http: https:; "
    "font-src this: data:; object-src 'none'; base-uri 'none'";
constexpr size_t kMaxPageBody = 64u << 20;

}  // namespace

const char* mimeOf(const std::string& url) {
    // Query and fragment go first, so Logo.PNG?v=2.js counts as png. A dot in a directory name can
    // leave an extension such as b/readme, which matches no entry and ends as
    // application/octet-stream.
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (auto& c : ext) c = char(g_ascii_tolower(c));
    static const std::map<std::string, const char*> types = {
        {"html", "text/html"}, {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"css", "text/css"},   {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},
        {"woff", "font/woff"}, {"woff2", "font/woff2"},      {"ttf", "font/ttf"},       {"otf", "font/otf"},
        {"txt", "text/plain"}, {"mp3", "audio/mpeg"},        {"wav", "audio/wav"}};
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

void finishWithData(WebKitURISchemeRequest* request, const std::vector<uint8_t>& data, const char* mime) {
    // g_bytes_new copies the data, so the caller's vector may go before WebKit has read the
    // stream.
    cholders::GBytesPtr bytes(g_bytes_new(data.data(), data.size()));
    cholders::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    cholders::GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), gint64(data.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    // Also as a header, so that a page's fetch sees the type of what it received.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime);
    // Pages run only the app's own scripts, never text turned into code; their web requests go to the host.
    if (g_str_has_prefix(mime, "text/html"))
        soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    // The response takes over the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishWithError(WebKitURISchemeRequest* request, const std::string& reason) {
    cholders::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void finishWithStatus(WebKitURISchemeRequest* request, unsigned status, const std::string& reason) {
    // Values such as 0 or 1000 cannot go out as an HTTP status, so the page gets a load error
    // instead; 404 goes out as a response with that status and an empty body.
    if (status < 100 || status > 999) {
        finishWithError(request, reason.empty() ? "failed" : reason);
        return;
    }
    cholders::GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    cholders::GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), status, reason.empty() ? nullptr : reason.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void readPageRequest(WebKitURISchemeRequest* request, Request& rq) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string m = method ? method : "GET";
    rq.type = m == "GET"      ? RRT_GET
              : m == "POST"   ? RRT_POST
              : m == "PUT"    ? RRT_PUT
              : m == "DELETE" ? RRT_DELETE
                              : RRT_OTHER;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) rq.headers.emplace_back(name, value);
    }
    // The body stream comes with a reference that is ours to drop, unlike the headers above, which
    // stay the request's own.
    if (cholders::GObjectPtr<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)}) {
        uint8_t chunk[16384];
        for (;;) {
            const gssize n = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
            if (n <= 0) break;
            rq.body.insert(rq.body.end(), chunk, chunk + n);
            // Exactly 64 MiB passes; with more, the request goes on with an empty body, not one
            // cut off at the limit.
            if (rq.body.size() > kMaxPageBody) {
                rq.body.clear();
                break;
            }
        }
    }
}

}  // namespace cvn::uikit::scheme
