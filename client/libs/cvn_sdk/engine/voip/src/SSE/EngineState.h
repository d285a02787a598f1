#pragma once

#include <cstdint>
#include <string>

namespace vz::SSE {

// The session client's decisions, kept apart from the sockets and streams they drive.

enum StreamType : uint32_t { kNoStream = 0, kScreenHost = 1, kViewer = 2, kWhiteboardHost = 3 };

struct EngineFacts {
    uint64_t conferenceId = 0;
    uint64_t subConferenceId = 0;
    bool hasAgent = false;
    uint32_t ownSessionId = 0;
    uint32_t broadcaster = 0;
    std::string serverHost;
    uint32_t serverPort = 0;
    bool started = false;
    uint32_t sourceKind = 1;  // 1 screen, anything else whiteboard
    // What exists now.
    bool clientActive = false;
    std::string clientConference;
    uint32_t currentType = kNoStream;
    uint32_t currentBroadcaster = 0;  // of a viewer stream
};

struct EnginePlan {
    enum Client { kTearDown, kConnect, kKeep, kReconnect };
    enum Stream { kDrop, kKeepStream, kCreate, kReplace };
    Client client = kTearDown;
    Stream stream = kDrop;
    std::string conferenceName;
    uint32_t streamType = kNoStream;
};

// What the client and its current stream should become from the facts.
EnginePlan planEngine(const EngineFacts& facts);

// The host name up to its first '.', at most 63 characters.
std::string shortHostName(const std::string& hostName);

// Letters, digits, '-' and '.', not empty.
bool isPlainHostName(const std::string& text);

struct ConnectionPlan {
    enum Way { kPlain, kConnector, kRefused };
    Way way = kRefused;
    std::string internalHost;
    uint32_t internalPort = 0;
    std::string fingerprint;
    std::string commonName;
    std::string gatewayUrl;
};

struct StoredServer {
    std::string internalHost;
    uint32_t internalPort = 0;
    std::string fingerprint;
    std::string commonName;
};

// How a connection of that kind is made (1 the data server, 2 a system proxy, 3 another node).
ConnectionPlan planConnection(uint32_t kind, const std::string& fingerprint, const std::string& tlsName,
                              const StoredServer& server, const std::string& sessionGatewayUrl);

}  // namespace vz::SSE
