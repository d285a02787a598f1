#include "cvn_common/Protocols/HTTP/URL.h"

#include "cvn_common/Exception.h"

#include <gtest/gtest.h>

#include <string>

using Protocols::HTTP::URL;

TEST(HTTPURLTest, SplitsSchemeHostPortAndPath) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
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
            EXPECT_EQ(std::string(e.what()), std::string("Malformed URL '") + text + "'");
        }
    }
}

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
    const char* expected[] = {"UNKNOWN ", "GET ",     "POST ",  "HEAD ",  "PUT ",    "DELETE ",
                              "CONNECT ", "OPTIONS ", "TRACE ", "PATCH ", "UNKNOWN "};
    for (int type = 0; type <= 10; ++type) {
        SCOPED_TRACE(type);
        std::string out = "previous text";
        URL::getRequestPrefix(static_cast<Protocols::HTTP::RequestType>(type), out);
        EXPECT_EQ(out, expected[type]);
    }
}

TEST(HTTPURLTest, CopiesPointIntoTheirOwnText) {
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
