#include "Platform/Connection/ConnectionManager.h"

#include "Preferences/Record/Preferences.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

struct SystemProxyStub {
    std::string host;
    int port = 0;
};

TEST(ConnectionManagerTest, ProxyFollowsTheProxyType) {
    struct Case {
        int type;
        const char* host;
        int port;
        const char* login;
        const char* pass;
        bool systemSet;
        const char* address;
        const char* user;
    };
    // The types are 0 for the system's proxy, 1 for manual and 2 for direct; 7 is unknown and
    // gives no proxy. Manual rows without a host or port have a system proxy at hand, yet expect
    // an empty address: there is no falling back. Only port 0 counts as missing, so -1 shows up in
    // the address.
    const Case cases[] = {
        {2, "manual.example", 3128, "", "", true, "", ""},
        {1, "manual.example", 3128, "", "", true, "manual.example:3128", ""},
        {1, "manual.example", 0, "", "", true, "", ""},
        {1, "", 3128, "", "", true, "", ""},
        {1, "manual.example", -1, "", "", false, "manual.example:-1", ""},
        {1, "manual.example", 3128, "ann", "", false, "manual.example:3128", ""},
        {1, "manual.example", 3128, "ann", "s3cret", false, "manual.example:3128", "ann"},
        {0, "manual.example", 3128, "", "", true, "system.example:8443", ""},
        {0, "manual.example", 3128, "", "", false, "", ""},
        {7, "manual.example", 3128, "", "", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.host << ":" << c.port << " " << c.login);
        Application::Preferences prefs;
        prefs.connection.proxy_type = c.type;
        prefs.connection.host = c.host;
        prefs.connection.port = c.port;
        prefs.connection.proxy_login = c.login;
        prefs.connection.proxy_pass = c.pass;
        ConnectionManager manager({[&]() -> const Application::Preferences& { return prefs; },
                                   [&](std::string& host, int& port) {
                                       if (c.systemSet) {
                                           host = "system.example";
                                           port = 8443;
                                       }
                                       // True even when nothing was filled in, as
                                       // ProxySettings::get answers too.
                                       return true;
                                   }});
        // Before the first lookup there is no stored proxy.
        EXPECT_EQ(manager.GetProxy().GetProxyURL(), "");
        cvn::testing::LogCapture log;
        const ConnectionManager::Proxy found = manager.FindProxy("https://config.example/x");
        EXPECT_EQ(found.GetProxyURL(), c.address);
        EXPECT_EQ(found.user, c.user);
        // Where no user is expected, no password may come through either.
        EXPECT_EQ(found.password, std::string(c.user).empty() ? "" : c.pass);
        EXPECT_EQ(found.url, "https://config.example/x");
        // The stored proxy must match the one just returned.
        EXPECT_EQ(manager.GetProxy().GetProxyURL(), c.address);
        // The password is searched for in every line captured during the lookup, not just in the
        // manual one.
        for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
        // True for the one row with both login and password; its log line names the user.
        if (std::string(c.user) == "ann") {
            EXPECT_TRUE(log.contains(
                Log::INF, "ConnectionManager::FindProxy EProxyTypeManual: manual.example:3128 Authentication: ann"));
        }
    }
}

}  // namespace
