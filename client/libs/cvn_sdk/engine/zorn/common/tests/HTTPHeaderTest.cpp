/*
 * Checks the parsing of HTTP header blocks: finding where a block ends, reading the status or
 * request line, splitting the entries, and taking a content type apart. The tests follow the order
 * a caller uses, in which getHeaderSize says whether a block is complete and loadData then parses
 * it. Parsed values are slices of the input, so each test keeps its text in a named string for as
 * long as the header is read. A header object treats the first line specially once, and reset
 * brings it back to that state.
 */
#include "cvn_common/Protocols/HTTP/Header.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Protocols/HTTP/EContentType.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Protocols::HTTP;

namespace {

// Records every entry, duplicates and order included.
class RecordingResponse : public Response {
public:
    // Replaces the base handling without calling it, so this class collects entries and interprets
    // none of them. The strings are stored as copies and do not depend on the parsed text.
    void addParam(const Utils::EString& name, const Utils::EString& value) override {
        entries.emplace_back(name.toString(), value.toString());
    }
    std::vector<std::pair<std::string, std::string>> entries;
};

// The parsed slices point into the text, so it must outlive the header.
void load(Header& header, const std::string& text) { header.loadData(text.data(), uint32_t(text.size())); }
// A temporary string would be gone right after the call and leave the slices dangling; with this
// overload deleted such a call does not compile.
void load(Header& header, std::string&& text) = delete;

}  // namespace

TEST(HTTPHeaderTest, FindsTheEndOfTheHeaderBlock) {
    struct Case {
        std::string data;
        // Counts the bytes up to and including the blank line, or is 0 while the block is
        // incomplete. The first case has 15 + 2 for the status line, 4 + 2 for the entry and 2 for
        // the blank line, which makes 25. With single-character line ends it is 15 + 1 + 4 + 1 + 1
        // = 22.
        unsigned size;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody", 25},
        {"HTTP/1.1 200 OK\nA: 1\n\nbody", 22},
        {"HTTP/1.1 200 OK\n\rA: 1\n\r\n\rbody", 25},
        {"HTTP/1.1 200 OK\rA: 1\r\rbody", 22},
        {"X\r\r\nbody", 4},  // CR, then CR LF
        {"X\n\r\nbody", 4},  // LF CR, then LF
        {"\r\n\r\n", 4},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", 25},
        // Not complete yet.
        {"", 0},
        {"HTTP/1.1 200 OK", 0},
        {"HTTP/1.1 200 OK\r", 0},
        {"HTTP/1.1 200 OK\r\n", 0},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n", 0},
        {"HTTP/1.1 200 OK\r\nA: 1", 0},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r", 0},  // the LF that completes the pair is still to come
        {"HTTP/1.1 200 OK\n", 0},
        // Ends after a single-character line end: the peer uses single characters.
        {"HTTP/1.1 200 OK\nA: 1\n\n", 22},
        {"HTTP/1.1 200 OK\rA: 1\r\r", 22},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\n", 24},
        {std::string("A\0B\r\n\r\n", 7), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        // The length is passed explicitly, which lets the case with a zero byte inside count as 7
        // bytes instead of ending at the zero.
        EXPECT_EQ(Header::getHeaderSize(c.data.data(), unsigned(c.data.size())), c.size);
    }
}

TEST(HTTPHeaderTest, ParsesStatusLines) {
    struct Case {
        const char* line;
        unsigned status;
        const char* reason;
    };
    // Extra blanks before the number are skipped, but just one is removed after it, so "301
    // Moved" keeps two blanks in its reason. A missing reason is allowed and reads as empty. 999
    // is the largest status accepted; 1000 is among the refused lines of the next test.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200, "OK"},
        {"HTTP/1.1 204", 204, ""},
        {"HTTP/1.1 407 Proxy Authentication Required", 407, "Proxy Authentication Required"},
        {"HTTP/1.0  301   Moved", 301, "  Moved"},
        {"HTTP/1.1 999 X", 999, "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Response response;
        const std::string text = std::string(c.line) + "\r\n\r\n";
        load(response, text);
        EXPECT_EQ(response.getStatusCode(), c.status);
        EXPECT_EQ(response.getReasonText().view(), c.reason);
    }
}

TEST(HTTPHeaderTest, RejectsBadStatusLines) {
    // 4294967496 is 2^32 + 200, which would pass as 200 if the number wrapped in 32 bits.
    const char* cases[] = {
        "HTTP/1.1",       "", "HTTP/1.1 OK 200", "HTTP/1.1 1000 Big", "HTTP/1.1 4294967496 OK", "HTTP/1.1 -200 OK",
        "HTTP/1.1 20x OK"};
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        Response response;
        // The extra entry shows that the error quotes the first line alone and not the text after
        // it.
        const std::string text = std::string(line) + "\r\nA: b\r\n\r\n";
        try {
            load(response, text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Bad first line '") + line + "' in HTTP response");
        }
    }
}

TEST(HTTPHeaderTest, SplitsEntriesAndKeepsDuplicatesInOrder) {
    RecordingResponse response;
    const std::string text =
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: a=1\r\n"
        "Set-Cookie: b=2\r\n"
        "  Spaced  :  v a l  \r\n"
        "Location: http://h:8080/x\r\n"
        "Empty:\r\n"
        "Blank:   \r\n"
        ":novalue\r\n"
        "no colon at all\r\n"
        "\tfolded continuation\r\n"
        "X-Tab:\tt\t\r\n"
        "\r\n";
    load(response, text);
    // A line is split at its first colon, so the address keeps its own colons. Lines without a
    // name, without a colon, or starting with a tab add nothing, and the folded line is not joined
    // to the one before. "Empty:" with nothing after the colon is dropped, while "Blank:" followed
    // by blanks is kept with an empty value.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Set-Cookie", "a=1"},           {"Set-Cookie", "b=2"}, {"Spaced", "v a l"},
        {"Location", "http://h:8080/x"}, {"Blank", ""},         {"X-Tab", "t"},
    };
    EXPECT_EQ(response.getStatusCode(), 200u);
    EXPECT_EQ(response.entries, expected);
}

TEST(HTTPHeaderTest, ParsesRequests) {
    // Must exist before the request is parsed, because the log line checked below is written
    // during loadData.
    cvn::testing::LogCapture log;
    const std::string text =
        "POST /upload?id=7 HTTP/1.1\r\n"
        "Host: h\r\n"
        "content-length: 99\r\n"
        "Content-Length: 12\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n";
    Request request;
    load(request, text);
    EXPECT_EQ(request.getRequestType(), POST);
    EXPECT_EQ(request.getTarget().view(), "/upload?id=7");
    EXPECT_EQ(request.getContentLength(), 12u);  // names match with their exact case only
    EXPECT_EQ(request.getContentType().view(), "text/plain; charset=utf-8");
    EXPECT_TRUE(log.contains(Log::DBG, "Requested Location: /upload?id=7"));

    // Without the reset the next text would go on where the last block ended, and its first line
    // would not be read as a request line.
    request.reset();
    EXPECT_EQ(request.getRequestType(), 0);
    EXPECT_EQ(request.getContentLength(), 0u);
    const std::string deleteText = "DELETE /x HTTP/1.1\r\n\r\n";
    load(request, deleteText);
    EXPECT_EQ(request.getRequestType(), DELETE);
    EXPECT_EQ(request.getTarget().view(), "/x");
}

TEST(HTTPHeaderTest, RejectsBadRequestLines) {
    struct Case {
        const char* line;
        const char* error;
    };
    // The parser knows fewer methods than the loader can send, and PUT is refused here. Methods
    // are compared with their case, and a line without a version part is bad as a whole.
    const Case cases[] = {
        {"PUT /x HTTP/1.1", "Bad method 'PUT' in initial line 'PUT /x HTTP/1.1'"},
        {"get /x HTTP/1.1", "Bad method 'get' in initial line 'get /x HTTP/1.1'"},
        {"GET /x", "Bad first line 'GET /x' in HTTP request"},
        {"GET", "Bad first line 'GET' in HTTP request"},
        {"", "Bad first line '' in HTTP request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Request request;
        const std::string text = std::string(c.line) + "\r\n\r\n";
        try {
            load(request, text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    Request request;
    const std::string spaced = "GET /a b c HTTP/1.1\r\n\r\n";
    load(request, spaced);
    EXPECT_EQ(request.getTarget().view(), "/a");  // the version part keeps the further blanks
}

TEST(HTTPHeaderTest, RefusesContentLengthsThatDoNotParse) {
    struct Case {
        const char* lines;
        bool ok;
        uint64_t length;
    };
    // 18446744073709551615 is 2^64 - 1 and still fits; one more overflows and is refused.
    // Repeating the same length is harmless, but two different ones raise.
    const Case cases[] = {
        {"Content-Length: 0\r\n", true, 0},
        {"Content-Length: 18446744073709551615\r\n", true, 18446744073709551615ull},
        {"Content-Length: 7\r\nContent-Length: 7\r\n", true, 7},
        {"Content-Length: 18446744073709551616\r\n", false, 0},
        {"Content-Length: 12abc\r\n", false, 0},
        {"Content-Length: -1\r\n", false, 0},
        {"Content-Length: 1 2\r\n", false, 0},
        {"Content-Length: 7\r\nContent-Length: 8\r\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // A new object for each case, since a length left from an earlier case would count as a
        // conflicting one.
        Request request;
        const std::string text = std::string("POST / HTTP/1.1\r\n") + c.lines + "\r\n";
        if (!c.ok) {
            EXPECT_THROW(load(request, text), Exception);
            continue;
        }
        load(request, text);
        EXPECT_EQ(request.getContentLength(), c.length);
    }
}

TEST(HTTPHeaderTest, ResetMakesTheNextLineAStatusLineAgain) {
    Response response;
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n";
    load(response, redirect);
    EXPECT_EQ(response.getStatusCode(), 302u);
    response.reset();
    // Status and reason must both be cleared; otherwise a redirect's values could be taken for
    // those of the response that follows it.
    EXPECT_EQ(response.getStatusCode(), 0u);
    EXPECT_TRUE(response.getReasonText().empty());
    const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
    load(response, ok);
    EXPECT_EQ(response.getStatusCode(), 200u);
}

TEST(HTTPHeaderTest, ParsesContentTypes) {
    struct Case {
        const char* value;
        const char* mediaType;
        const char* charset;
    };
    // The parameter name is matched without regard to case and blanks around it are ignored. The
    // first charset wins, empty parts between semicolons are skipped, and a charset without a
    // value, or a value without a name, leaves the charset empty.
    const Case cases[] = {
        {"text/html; charset=UTF-8", "text/html", "UTF-8"},
        {"application/json", "application/json", ""},
        {"text/plain;format=flowed; CharSet = iso-8859-1 ;x=y", "text/plain", "iso-8859-1"},
        {"text/plain; charset=a; charset=b", "text/plain", "a"},
        {";;text/xml;;charset=x", "text/xml", "x"},
        {"text/plain; charset", "text/plain", ""},
        {"text/plain; =utf-8", "text/plain", ""},
        {"text/plain; charset=", "text/plain", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EContentType type;
        // Fills both parts first, so a parse that leaves an old value in place fails the cases
        // that expect an empty one.
        type.parse("stale/type; charset=stale");
        type.parse(c.value);
        EXPECT_EQ(type.getMediaType().view(), c.mediaType);
        EXPECT_EQ(type.getCharset().view(), c.charset);
    }
}
