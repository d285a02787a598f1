#include "cvn_platform_appkit/SystemProxy.h"

#include <gtest/gtest.h>

namespace cvn::appkit {
namespace {

TEST(SystemProxyTest, ProxyVariablesGiveHostAndPortOnly) {
    struct Case {
        const char* value;
        const char* host;  // null: no proxy
        int port;
    };
    const Case cases[] = {
        {"http://proxy.example:3128/", "proxy.example", 3128},
        {"http://user:secret@proxy.example:8080", "proxy.example", 8080},
        {"10.0.0.1:80", "10.0.0.1", 80},
        {"http://[::1]:3128", "::1", 3128},
        {"http://proxy.example", nullptr, 0},
        {"http://proxy.example:0", nullptr, 0},
        {"http://proxy.example:70000", nullptr, 0},
        {"http://proxy.example:80x", nullptr, 0},
        {"http://:8080", nullptr, 0},
        {"http://[::1", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto proxy = parseProxyVariable(c.value);
        if (c.host == nullptr) {
            EXPECT_FALSE(proxy);
            continue;
        }
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->host, c.host);
        EXPECT_EQ(proxy->port, c.port);
    }
}

}  // namespace
}  // namespace cvn::appkit
