#pragma once

#include <cstdint>
#include <string>

namespace CVN4D {

// Where chat attachments are stored, and how to authorise there. The token is a secret: never logged.
struct StorageInfo {
    enum AuthKind : uint32_t { Basic = 1, Bearer = 2 };

    std::string baseAddress;
    std::string containerId;
    uint32_t authKind = 0;
    std::string token;
    uint32_t ttl = 31536000;  // seconds
};

}  // namespace CVN4D
