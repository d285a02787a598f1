#pragma once

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace vz {

// What the gateway's welcome told about a session, plus facts of its signalling connection. Written by the
// signalling channel, read by the media transports; every member is read and written under `lock`.
class SBCInfo : public RefObj {
public:
    SBCInfo();
    ~SBCInfo() override;

    mutable Utils::Mutex lock;

    // The signalling channel's base URL, always ending in "/"; rewritten whenever the channel sets or changes it.
    std::string sbcAddress GUARDED_BY(lock);
    // The gateway session id; bridge pings and the gateway address carry it as the client id.
    uint32_t sessionId GUARDED_BY(lock) = 0;
    uint32_t sessionKey GUARDED_BY(lock) = 0;
    // The session key unless the welcome names one; bridge pings and the gateway address carry it as the client key.
    uint32_t rtpKey GUARDED_BY(lock) = 0;
    uint32_t protocolVersion GUARDED_BY(lock) = 0;
    std::string gatewayUrl GUARDED_BY(lock);
    std::string vqrUrl GUARDED_BY(lock);
    // Monotonic milliseconds when the welcome arrived.
    uint32_t welcomeTime GUARDED_BY(lock) = 0;
    // Dotted IPv4 host, ":", decimal port.
    std::string stunServer GUARDED_BY(lock);
    // On an IPv6 signalling connection the server address without its last 32 bits; empty over IPv4.
    std::string nat64Prefix GUARDED_BY(lock);
    // On an IPv4 signalling connection the local address as 8 upper-case hex digits; empty over IPv6.
    std::string localIPv4Hex GUARDED_BY(lock);
};

}  // namespace vz
