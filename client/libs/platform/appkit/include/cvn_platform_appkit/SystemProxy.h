#pragma once

#include <optional>
#include <string>

namespace cvn::appkit {

struct SystemProxy {
    std::string host;
    int port = 0;
};

// The desktop's HTTP proxy: the GNOME proxy settings when their schema is installed (mode "manual"; the HTTPS proxy
// wins over the HTTP one), otherwise the https_proxy / http_proxy variables (https first). Nothing when none is set.
// Credentials in a variable are never taken.
std::optional<SystemProxy> readSystemProxy();

// "http://user:pass@host:port/", "host:port" or "[v6]:port"; nothing when no host or no valid port is given.
std::optional<SystemProxy> parseProxyVariable(const std::string& value);

}  // namespace cvn::appkit
