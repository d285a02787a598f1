/*
 * Picks a proxy by the preferred proxy type and remembers the last choice. FindProxy makes the
 * choice and stores it under the mutex, and GetProxy hands out a copy of it without looking
 * anything up. Preferences and system settings are reached through the Environment callbacks,
 * which instance() ties to the real ones.
 */
#include "Platform/Connection/ConnectionManager.h"

#include "Preferences/IPreferencesController.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/SystemProxy.h"

std::string ConnectionManager::Proxy::GetProxyURL() const {
    if (host.empty() || port == 0) return {};
    return host + ":" + std::to_string(port);
}

ConnectionManager::ConnectionManager(Environment environment) : m_environment(std::move(environment)) {
    LOGF(Log::INF, "ConnectionManager has been created");
}

// Built on the first call; the language makes that first call safe from several threads at once.
ConnectionManager& ConnectionManager::instance() {
    static ConnectionManager manager(Environment{
        []() -> const Application::Preferences& { return Application::prefs(); },
        [](std::string& host, int& port) { return ProxySettings::get(host, port); },
    });
    return manager;
}

// The address does not affect the choice; it is logged and kept in the result. Both callbacks run
// with the mutex held, so a slow one also holds up GetProxy.
ConnectionManager::Proxy ConnectionManager::FindProxy(const std::string& url) {
    Utils::LockGuard lock(m_mutex);
    LOGF(Log::INF, "ConnectionManager::FindProxy for: %s", url.c_str());
    // Starts from an empty proxy, so that no host or credentials of the last lookup survive a
    // change of type.
    m_proxy = Proxy{};
    m_proxy.url = url;
    const Application::Preferences::Connection& connection = m_environment.prefs().connection;
    switch (connection.proxy_type) {
        case Application::Preferences::Connection::EProxyTypeAuto:
            LOGF(Log::INF, "ConnectionManager::FindProxy EProxyTypeAuto");
            // The return value is not needed: with no system proxy, host and port stay as the
            // reset left them, which means a direct connection.
            m_environment.systemProxy(m_proxy.host, m_proxy.port);
            break;
        case Application::Preferences::Connection::EProxyTypeDirect:
            LOGF(Log::INF, "ConnectionManager::FindProxy EProxyTypeDirect");
            break;
        case Application::Preferences::Connection::EProxyTypeManual:
            if (connection.host.empty() || connection.port == 0) break;
            m_proxy.host = connection.host;
            m_proxy.port = connection.port;
            // Credentials count only as a pair: a login without a password is left out altogether.
            if (!connection.proxy_login.empty() && !connection.proxy_pass.empty()) {
                m_proxy.user = connection.proxy_login;
                m_proxy.password = connection.proxy_pass;
            }
            // The password is never part of a log line.
            LOGF(Log::INF, "ConnectionManager::FindProxy EProxyTypeManual: %s Authentication: %s",
                 m_proxy.GetProxyURL().c_str(), m_proxy.user.c_str());
            break;
        // An unknown type ends up like the direct one, with an empty proxy.
        default:
            break;
    }
    return m_proxy;
}

ConnectionManager::Proxy ConnectionManager::GetProxy() {
    Utils::LockGuard lock(m_mutex);
    return m_proxy;
}

bool ProxySettings::get(std::string& host, int& port) {
    // With no proxy set, host and port are left as they came, so a caller has to pass in the
    // values that mean none.
    if (auto proxy = cvn::appkit::readSystemProxy()) {
        host = proxy->host;
        port = proxy->port;
    }
    return true;
}
