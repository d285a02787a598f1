/*
 * Turns facts about a call into plans for its data session, its current stream and each
 * connection, without opening or changing anything itself. planEngine compares what is wanted with
 * what exists and names the step for the client and for the stream. planConnection picks the route
 * and the credentials, using isPlainHostName to vet a gateway name. Nothing is remembered between
 * calls, so equal input gives an equal plan.
 */
#include "SSE/EngineState.h"

#include <cctype>

namespace vz::SSE {

EnginePlan planEngine(const EngineFacts& f) {
    EnginePlan plan;
    const bool wanted = f.conferenceId != 0 && f.hasAgent && f.ownSessionId != 0 && f.broadcaster != 0 &&
                        !f.serverHost.empty() && f.serverPort != 0 && f.started;
    // One missing fact is enough to leave the defaults, which tear the client down and drop the
    // stream.
    if (!wanted) {
        return plan;
    }
    // A sub-conference takes precedence: conference 5 with sub-conference 9 gives "VOIP_9", and
    // with 0 gives "VOIP_5".
    plan.conferenceName = "VOIP_" + std::to_string(f.subConferenceId != 0 ? f.subConferenceId : f.conferenceId);
    bool streamReset = false;
    if (!f.clientActive) {
        plan.client = EnginePlan::kConnect;
    } else if (f.clientConference == plan.conferenceName) {
        plan.client = EnginePlan::kKeep;
    } else {
        plan.client = EnginePlan::kReconnect;
        // The existing stream belongs to the conference being left, so it can't be kept even if
        // its type still fits.
        streamReset = true;
    }
    if (f.broadcaster != f.ownSessionId) {
        plan.streamType = kViewer;
    } else {
        plan.streamType = f.sourceKind == 1 ? kScreenHost : kWhiteboardHost;
    }
    const bool exists = f.currentType != kNoStream && !streamReset;
    if (!exists) {
        // Replace rather than create tells the caller that an old stream still has to go first.
        plan.stream = f.currentType != kNoStream ? EnginePlan::kReplace : EnginePlan::kCreate;
    } else if (f.currentType != plan.streamType ||
               (f.currentType == kViewer && f.currentBroadcaster != f.broadcaster)) {
        plan.stream = EnginePlan::kReplace;
    } else {
        plan.stream = EnginePlan::kKeepStream;
    }
    return plan;
}

std::string shortHostName(const std::string& hostName) {
    std::string name = hostName.substr(0, 63);
    // "build7.lab.local" gives "build7"; without a dot, find returns npos and the whole cut name
    // stays.
    return name.substr(0, name.find('.'));
}

bool isPlainHostName(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        // The cast matters because isalnum is undefined for negative char values. Characters such
        // as ':' and '/' fail, so no port or path gets through.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

ConnectionPlan planConnection(uint32_t kind, const std::string& fingerprint, const std::string& tlsName,
                              const StoredServer& server, const std::string& sessionGatewayUrl) {
    ConnectionPlan plan;
    if (kind == 3) {
        plan.way = ConnectionPlan::kPlain;
        return plan;
    }
    plan.way = ConnectionPlan::kConnector;
    plan.gatewayUrl = sessionGatewayUrl;
    if (kind == 1) {
        plan.internalHost = server.internalHost;
        plan.internalPort = server.internalPort;
        plan.fingerprint = server.fingerprint;
        plan.commonName = server.commonName;
        return plan;
    }
    plan.fingerprint = fingerprint;
    if (kind == 2 && !tlsName.empty()) {
        // The server names its client gateway; only a plain host name may steer where we connect.
        static const std::string kSuffix = "tcp.gw";
        std::string gateway = tlsName;
        // The size test comes first, as the subtraction would wrap on a shorter name.
        // "node4tcp.gw" becomes "node4"; "tcp.gw" alone becomes empty and is refused below.
        if (gateway.size() >= kSuffix.size() &&
            gateway.compare(gateway.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
            gateway.erase(gateway.size() - kSuffix.size());
        }
        if (!isPlainHostName(gateway)) {
            plan.way = ConnectionPlan::kRefused;
            return plan;
        }
        plan.gatewayUrl = gateway;
    }
    return plan;
}

}  // namespace vz::SSE
