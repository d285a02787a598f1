// Feeds arbitrary bytes to the URL parser, the header-block parsers and the escaper.
#include "cvn_common/Exception.h"
#include "cvn_common/Protocols/HTTP/EContentType.h"
#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_common/Protocols/HTTP/URL.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool inside(const Utils::EString& slice, const char* begin, size_t size) {
    // An empty slice may point anywhere, so its address is not compared.
    if (slice.empty()) return true;
    return slice.data() >= begin && slice.data() + slice.size() <= begin + size;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isKept(char c) {
    // '%' is not in this set, so a literal percent sign has to come out escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!$()*,-./_").find(c) != std::string_view::npos;
}

void fuzzURL(const std::string& text) {
    try {
        const Protocols::HTTP::URL url(text);
        const Utils::EString& all = url.getText();
        // The slices are measured against the text held by the URL object, not against the
        // caller's string, so that text must first equal the input.
        check(all.view() == text);
        check(!url.getScheme().empty() && url.getScheme().findChar(':') == Utils::EString::npos);
        check(url.getHost().findChars(":/", 2) == Utils::EString::npos);
        check(url.getPath().empty() || url.getPath()[0] == '/');
        for (const auto* slice : {&url.getScheme(), &url.getHost(), &url.getPort(), &url.getPath()})
            check(inside(*slice, all.data(), all.size()));
        // Port 0 is not accepted as a port to connect to, whatever the URL says.
        const unsigned port = url.connectPort();
        check(port >= 1 && port <= 65535);
        std::string line;
        url.generateRequestLine(Protocols::HTTP::GET, line);
        // "GET /" takes 5 characters and the ending 11, so the minimum of 16 keeps the two from
        // overlapping and the subtraction from wrapping below zero.
        check(line.rfind("GET /", 0) == 0 && line.size() >= 16 &&
              line.compare(line.size() - 11, 11, " HTTP/1.1\r\n") == 0);
        std::string host;
        url.generateHostLine(host);
        check(host.rfind("Host: ", 0) == 0);
    } catch (const Exception&) {
    }
}

void fuzzHeader(const char* data, size_t size) {
    const unsigned length = Protocols::HTTP::Header::getHeaderSize(data, unsigned(size));
    check(length <= size);
    if (length) {
        // A non-zero length counts the header block up to and including its final line end.
        check(isLineEnd(data[length - 1]));
        // Measuring the cut block again may find no complete header, but never a different length.
        const unsigned again = Protocols::HTTP::Header::getHeaderSize(data, length);
        check(again == 0 || again == length);
    }
    // Without a complete header the whole input is parsed, so the loaders also meet truncated
    // blocks.
    const unsigned block = length ? length : unsigned(size);
    try {
        Protocols::HTTP::Response response;
        response.loadData(data, block);
        check(response.getStatusCode() <= 999);
        check(inside(response.getReasonText(), data, block));
    } catch (const Exception&) {
    }
    // Has its own try block, so a response parser that refuses the bytes does not keep the request
    // parser from seeing them.
    try {
        Protocols::HTTP::Request request;
        request.loadData(data, block);
        const int type = request.getRequestType();
        // Type 0 passes beside the three named methods, so a request may load without one of them.
        check(type == 0 || type == Protocols::HTTP::GET || type == Protocols::HTTP::POST ||
              type == Protocols::HTTP::DELETE);
        check(inside(request.getTarget(), data, block) && inside(request.getContentType(), data, block));
    } catch (const Exception&) {
    }
}

void fuzzContentTypeAndEscaping(const char* data, size_t size) {
    // The value is built on the input buffer, which is why the parsed media type and charset can
    // be checked to lie within it.
    const Utils::EString value(data, uint32_t(size));
    Protocols::HTTP::EContentType type;
    type.parse(value);
    check(inside(type.getMediaType(), data, size) && inside(type.getCharset(), data, size));

    std::string escaped;
    Protocols::HTTP::appendEscapedString(escaped, value);
    // A byte is either kept or becomes three characters: "a b" turns into "a%20b", 5 characters,
    // within the bounds of 3 and 9.
    check(escaped.size() >= size && escaped.size() <= size * 3);
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '%') {
            check(i + 2 < escaped.size() && isUpperHex(escaped[i + 1]) && isUpperHex(escaped[i + 2]));
            // Skips the two hex digits; the loop's own increment steps over the percent sign.
            i += 2;
            continue;
        }
        check(isKept(c));
    }
}

}  // namespace

// The three checks each get the full input and share no state. A refusal thrown as Exception is
// swallowed inside the URL and header checks, while anything thrown by the content type check
// leaves this function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const auto* data = reinterpret_cast<const char*>(bytes);
    fuzzURL(std::string(data, size));
    fuzzHeader(data, size);
    fuzzContentTypeAndEscaping(data, size);
    return 0;
}
