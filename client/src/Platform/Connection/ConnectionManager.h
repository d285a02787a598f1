#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <functional>
#include <mutex>
#include <string>

namespace Application {
struct Preferences;
}

// Decides the proxy of the client's connections from the connection preferences: the system's proxy, the one the
// user typed, or none. One per process.
class ConnectionManager {
public:
    struct Proxy {
        // "host:port", or empty when there is no host or the port is 0. Never holds credentials.
        std::string GetProxyURL() const;

        std::string host;
        int port = 0;
        std::string url;
        std::string user;
        std::string password;
    };

    struct Environment {
        // The connection preferences; read afresh on each lookup, under the lock.
        std::function<const Application::Preferences&()> prefs;
        // The system's proxy (ProxySettings::get by default).
        std::function<bool(std::string& host, int& port)> systemProxy;
    };

    explicit ConnectionManager(Environment environment);

    // The process's manager, over the live preferences and the desktop's proxy settings.
    static ConnectionManager& instance();

    // Any thread.
    Proxy FindProxy(const std::string& url);
    Proxy GetProxy();

private:
    Environment m_environment;
    Utils::Mutex m_mutex;
    Proxy m_proxy GUARDED_BY(m_mutex);
};

class ProxySettings {
public:
    // Overwrites host and port with the desktop's proxy when one is set; always true.
    static bool get(std::string& host, int& port);
};
