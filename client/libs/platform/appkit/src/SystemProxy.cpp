#include "cvn_platform_appkit/SystemProxy.h"

#include "cvn_platform_cholders/Gio.h"

#include <gio/gio.h>

#include <charconv>
#include <cstdlib>
#include <memory>

namespace cvn::appkit {

namespace {

bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    cholders::GSettingsSchemaPtr schema(g_settings_schema_source_lookup(source, id, TRUE));
    return schema != nullptr;
}

std::optional<SystemProxy> fromSettings(const char* id) {
    cholders::GObjectPtr<GSettings> settings(g_settings_new(id));
    cholders::GCharPtr host(g_settings_get_string(settings.get(), "host"));
    const int port = g_settings_get_int(settings.get(), "port");
    if (!host || host.get()[0] == '\0' || port <= 0 || port > 65535) return std::nullopt;
    return SystemProxy{host.get(), port};
}

}  // namespace

std::optional<SystemProxy> parseProxyVariable(const std::string& value) {
    std::string rest = value;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
    if (const size_t path = rest.find('/'); path != std::string::npos) rest.erase(path);
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    std::string host;
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') portText = rest.substr(close + 2);
    } else {
        const size_t colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) portText = rest.substr(colon + 1);
    }
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (host.empty() || ec != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535)
        return std::nullopt;
    return SystemProxy{host, port};
}

std::optional<SystemProxy> readSystemProxy() {
    if (schemaInstalled("org.gnome.system.proxy")) {
        cholders::GObjectPtr<GSettings> proxy(g_settings_new("org.gnome.system.proxy"));
        cholders::GCharPtr mode(g_settings_get_string(proxy.get(), "mode"));
        if (!mode || std::string(mode.get()) != "manual") return std::nullopt;
        if (auto https = fromSettings("org.gnome.system.proxy.https")) return https;
        return fromSettings("org.gnome.system.proxy.http");
    }
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        if (auto proxy = parseProxyVariable(value)) return proxy;
    }
    return std::nullopt;
}

}  // namespace cvn::appkit
