#pragma once

#include <cstdint>
#include <string>

namespace UCC {

struct DeviceInfo {
    std::string text1;  // sent as 52
    std::string deviceId;
    std::string text3;  // 54
    std::string text4;  // 55
    std::string deviceName;
};

// The settings of one chat connection.
struct ConnectionInfo {
    std::string url;  // scheme HTTPS or WSS (any case) selects TLS
    bool registeredUser = false;
    std::string login;
    std::string password;
    std::string accessToken;
    std::string refreshToken;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;
    uint32_t tokenExpiresAt = 0;
    DeviceInfo deviceInfo;
    uint32_t loginOptions = 0;
};

}  // namespace UCC
