/*
 * Parses URL text and compares its parts, the request lines built from them and resolved addresses
 * with tables of expected text. Constructing a URL does the parsing and throws Exception on
 * malformed input; the getters, connectPort and the generate methods then read the parsed object.
 * resolveReference takes such a URL as base plus a raw reference, while urlHost works on plain
 * text and answers with an empty string when it refuses.
 */
#include "cvn_common/Protocols/HTTP/URL.h"

#include "cvn_common/Exception.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using Protocols::HTTP::URL;

TEST(HTTPURLTest, SplitsSchemeHostPortAndPath) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        // Port text without the colon: 00080 stays 00080 although it connects to 80, and a bare
        // trailing colon gives an empty port.
        const char* port;
        const char* path;
        unsigned connectPort;
    };
    const Case cases[] = {
        {"https://example.com", "https", "example.com", "", "", 443},
        {"http://example.com:8080", "http", "example.com", "8080", "", 8080},
        {"http://example.com:", "http", "example.com", "", "", 80},
        {"https://h:8443/a/b?x=1&y=2#frag", "https", "h", "8443", "/a/b?x=1&y=2#frag", 8443},
        {"http://h/", "http", "h", "", "/", 80},
        {"http://h/p:1/q", "http", "h", "", "/p:1/q", 80},
        {"WSS://chat.example/ws", "WSS", "chat.example", "", "/ws", 443},
        {"wss://chat.example", "wss", "chat.example", "", "", 443},
        {"HttpS://x", "HttpS", "x", "", "", 443},
        {"httpsx://x", "httpsx", "x", "", "", 80},
        {"ws://x/", "ws", "x", "", "/", 80},
        {"http:///path", "http", "", "", "/path", 80},
        {"http://h:00080/", "http", "h", "00080", "/", 80},
        {"http://h:65535", "http", "h", "65535", "", 65535},
        // Credentials are not separated: they stay in the host.
        {"http://user@h/x", "http", "user@h", "", "/x", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const URL url(c.text);
        EXPECT_EQ(url.getText().view(), c.text);
        EXPECT_EQ(url.getScheme().view(), c.scheme);
        EXPECT_EQ(url.getHost().view(), c.host);
        EXPECT_EQ(url.getPort().view(), c.port);
        EXPECT_EQ(url.getPath().view(), c.path);
        EXPECT_EQ(url.connectPort(), c.connectPort);
    }
}

// A colon after the host must be followed by nothing or by digits worth 1 to 65535, so 65536 and
// 8o are refused, and so is secret@h behind the colon of the last row.
TEST(HTTPURLTest, RejectsMalformedText) {
    const char* cases[] = {
        "",
        "example.com",
        ":",
        "://host",
        "http:",
        "http:/",
        "http:/host",
        "http:host/x",
        "http:x//host",
        // Ports a connection could not use.
        "http://h:0/",
        "http://h:65536/",
        "http://h:99999999999999999999/",
        "http://h:8o/",
        "http://h:-1/",
        "http://[::1]:8080/",
        "http://user:secret@h/",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            URL url(text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            // The whole message is compared, so the rejected text must appear in it unchanged,
            // even when it is empty.
            EXPECT_EQ(std::string(e.what()), std::string("Malformed URL '") + text + "'");
        }
    }
}

// generateRequestLine replaces its output while generateHostLine appends, so header lines can be
// collected in one string. An empty path is sent as a slash, and the Host line carries a port when
// the URL names one.
TEST(HTTPURLTest, WritesRequestAndHostLines) {
    struct Case {
        const char* text;
        Protocols::HTTP::RequestType type;
        const char* requestLine;
        const char* hostLine;
    };
    const Case cases[] = {
        {"https://example.com", Protocols::HTTP::GET, "GET / HTTP/1.1\r\n", "Host: example.com\r\n"},
        {"https://example.com:8443/api/v4/token?a=b", Protocols::HTTP::POST, "POST /api/v4/token?a=b HTTP/1.1\r\n",
         "Host: example.com:8443\r\n"},
        {"http://h:8080", Protocols::HTTP::DELETE, "DELETE / HTTP/1.1\r\n", "Host: h:8080\r\n"},
        {"http://h/x", Protocols::HTTP::PATCH, "PATCH /x HTTP/1.1\r\n", "Host: h\r\n"},
        {"http://h/x", static_cast<Protocols::HTTP::RequestType>(42), "UNKNOWN /x HTTP/1.1\r\n", "Host: h\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const URL url(c.text);
        std::string line = "stale";
        url.generateRequestLine(c.type, line);
        EXPECT_EQ(line, c.requestLine);
        std::string host = "X-A: 1\r\n";
        url.generateHostLine(host);
        EXPECT_EQ(host, std::string("X-A: 1\r\n") + c.hostLine);
    }
}

TEST(HTTPURLTest, RequestPrefixReplacesOutput) {
    // Indexed by the numeric request type, so the order fixes GET as 1 up to PATCH as 9, with 0
    // and 10 as the values just outside. The trailing space belongs to the prefix.
    const char* expected[] = {"UNKNOWN ", "GET ",     "POST ",  "HEAD ",  "PUT ",    "DELETE ",
                              "CONNECT ", "OPTIONS ", "TRACE ", "PATCH ", "UNKNOWN "};
    for (int type = 0; type <= 10; ++type) {
        SCOPED_TRACE(type);
        std::string out = "previous text";
        URL::getRequestPrefix(static_cast<Protocols::HTTP::RequestType>(type), out);
        EXPECT_EQ(out, expected[type]);
    }
}

// Both the copy constructor and the assignment must rebuild the views over the copied text,
// because the source dies with the inner block and views into it would dangle.
TEST(HTTPURLTest, CopiesPointIntoTheirOwnText) {
    // Starts with different text and no port, so a part left over from before the assignment would
    // show.
    URL copy("http://a/1");
    {
        const URL original("https://host.example:444/path");
        URL constructed(original);
        copy = original;
        EXPECT_EQ(constructed.getHost().view(), "host.example");
    }
    EXPECT_EQ(copy.getHost().view(), "host.example");
    EXPECT_EQ(copy.getPath().view(), "/path");
    EXPECT_EQ(copy.connectPort(), 444u);
    std::string hostValue;
    copy.generateHostValue(hostValue);
    EXPECT_EQ(hostValue, "host.example:444");
}

TEST(HTTPURLTest, ResolvesReferencesAgainstABase) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    // A relative path replaces what follows the last slash of the base path, then dot segments
    // fold: ../g becomes /b/c/../g and ends as /b/g. Surplus .. steps stop at the root, and dots
    // behind ? or # stay as they are.
    const char* rfc = "http://a/b/c/d;p?q";
    const Case cases[] = {
        // The worked examples of RFC 3986 section 5.4.
        {rfc, "g:h", "g:h"},
        {rfc, "g", "http://a/b/c/g"},
        {rfc, "./g", "http://a/b/c/g"},
        {rfc, "g/", "http://a/b/c/g/"},
        {rfc, "/g", "http://a/g"},
        {rfc, "//g", "http://g"},
        {rfc, "?y", "http://a/b/c/d;p?y"},
        {rfc, "g?y", "http://a/b/c/g?y"},
        {rfc, "#s", "http://a/b/c/d;p?q#s"},
        {rfc, "g?y#s", "http://a/b/c/g?y#s"},
        {rfc, ";x", "http://a/b/c/;x"},
        {rfc, "", "http://a/b/c/d;p?q"},
        {rfc, ".", "http://a/b/c/"},
        {rfc, "..", "http://a/b/"},
        {rfc, "../g", "http://a/b/g"},
        {rfc, "../..", "http://a/"},
        {rfc, "../../g", "http://a/g"},
        {rfc, "../../../../g", "http://a/g"},
        {rfc, "/./g", "http://a/g"},
        {rfc, "/../g", "http://a/g"},
        {rfc, "g.", "http://a/b/c/g."},
        {rfc, "..g", "http://a/b/c/..g"},
        {rfc, "./../g", "http://a/b/g"},
        {rfc, "./g/.", "http://a/b/c/g/"},
        {rfc, "g/../h", "http://a/b/c/h"},
        {rfc, "g;x=1/../y", "http://a/b/c/y"},
        {rfc, "g?y/../x", "http://a/b/c/g?y/../x"},
        {rfc, "g#s/../x", "http://a/b/c/g#s/../x"},
        {rfc, "http:g", "http:g"},
        // Absolute references lose their dot segments too; port and scheme of the base carry over.
        {rfc, "HTTPS://other:8443/x/../y?z", "HTTPS://other:8443/y?z"},
        {"https://h:8443/dir/page", "landing.txt", "https://h:8443/dir/landing.txt"},
        {"https://h:8443/dir/page", "//other/p", "https://other/p"},
        // A base without a path.
        {"http://h", "g", "http://h/g"},
        {"http://h", "?q=1", "http://h/?q=1"},
        {"http://h:81", "../../g", "http://h:81/g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        // The base passes through the URL constructor and must be well-formed; the reference stays
        // text because a bare g would be rejected there.
        EXPECT_EQ(Protocols::HTTP::resolveReference(URL(c.base), c.reference), c.expected);
    }
}

// What decides whether a link is a service's own: an address whose host part the HTTP layer could read otherwise
// than we do is no host's.
TEST(HTTPURLTest, UrlHostsAreComparableOrEmpty) {
    struct Case {
        const char* url;
        // Host in lower case, with the port if one is written. It is empty for ftp, for text
        // without a scheme, and when the host part holds @, a backslash or a percent sign.
        // Bracketed IPv6 is accepted here although the URL constructor rejects it.
        const char* host;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://Files.Example:8443/core/v2/storage", "files.example:8443"},
             {"http://127.0.0.1:4000/big?x=1", "127.0.0.1:4000"},
             {"https://files.example?x", "files.example"},
             {"https://files.example#frag", "files.example"},
             {"https://[::1]:90/a", "[::1]:90"},
             {"https://files.example@evil.example/a.png", ""},
             {"https://evil.example\\@files.example/a.png", ""},
             {"https://files.example%2fevil/a", ""},
             {"ftp://files.example/a", ""},
             {"files.example/a", ""},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Protocols::HTTP::urlHost(c.url), c.host);
    }
}
