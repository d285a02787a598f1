#include "cvn_platform_appkit/SystemProxy.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>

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

void setProxy(const char* id, const char* host, int port) {
    GSettings* settings = g_settings_new(id);
    g_settings_set_string(settings, "host", host);
    g_settings_set_int(settings, "port", port);
    g_object_unref(settings);
}

TEST(SystemProxyTest, DesktopSettingsPreferTheHttpsProxy) {
    // The settings of this process only, never the user's.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "the desktop's proxy schema is not installed";
    g_settings_schema_unref(schema);

    struct Case {
        const char* mode;
        const char* httpHost;
        const char* httpsHost;
        const char* host;  // null: no proxy
        int port;
    };
    const Case cases[] = {
        {"manual", "http.example", "https.example", "https.example", 8443},
        {"manual", "http.example", "", "http.example", 3128},
        {"manual", "", "", nullptr, 0},
        {"none", "http.example", "https.example", nullptr, 0},
        {"auto", "http.example", "https.example", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.httpHost << " " << c.httpsHost);
        GSettings* proxy = g_settings_new("org.gnome.system.proxy");
        g_settings_set_string(proxy, "mode", c.mode);
        g_object_unref(proxy);
        setProxy("org.gnome.system.proxy.http", c.httpHost, 3128);
        setProxy("org.gnome.system.proxy.https", c.httpsHost, 8443);
        const auto found = readSystemProxy();
        if (c.host == nullptr) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->host, c.host);
        EXPECT_EQ(found->port, c.port);
    }
}

}  // namespace
}  // namespace cvn::appkit
