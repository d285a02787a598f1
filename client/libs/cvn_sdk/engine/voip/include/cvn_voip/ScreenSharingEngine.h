#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libviziano/Viziano/Decoder.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {

class VoIPSession;

// The screen-sharing facade of one session. Until the screen-sharing engine exists it logs what it is told and
// keeps it; start succeeds without sharing anything.
class ScreenSharingEngine {
public:
    using Endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;

    // Receives the engine's events on the current stream's task thread, never on the facade's caller's thread;
    // not owned.
    class Agent {
    public:
        virtual ~Agent();
        // ownSessionId: this client's session.
        virtual void onVZStreamStarted(unsigned ownSessionId) = 0;
        virtual void onRemotePainterID(unsigned painterId) = 0;
        virtual void onVZStreamStopped(unsigned ownSessionId) = 0;
        // sender 0: raw data of the viewed stream.
        virtual void onVZDataAvailable(const char* data, int length, unsigned sender) = 0;
        virtual void onVZPropertyChanged(unsigned propertyId, const char* data, int length) = 0;
        // x then y.
        virtual void onCursor(const std::vector<std::pair<int, int>>& positions) = 0;
        virtual void onNewScreenDecoded(Viziano::Decoder::Image& image) = 0;
        // The reference may hold no painter.
        virtual void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) = 0;
        virtual void onWhiteBoardImageChanged() = 0;
        virtual void onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info);

        // The facade this agent is attached to; the facade keeps it.
        ScreenSharingEngine* engine = nullptr;
    };

    explicit ScreenSharingEngine(std::shared_ptr<VoIPSession> session);
    ScreenSharingEngine(const ScreenSharingEngine&) = delete;
    ScreenSharingEngine& operator=(const ScreenSharingEngine&) = delete;
    virtual ~ScreenSharingEngine();

    // Null and 0 detach the agent.
    void setAgent(Agent* agent, uint64_t id);
    // True when sharing started against the data server at external (or internal) with that certificate.
    bool start(uint32_t sessionId, const Endpoint& external, const Endpoint& internal, const std::string& fingerprint,
               const std::string& certName);
    void stop();
    // participantId 0: nobody presents in that sub-conference.
    void onBroadcasterChanged(uint32_t participantId, uint64_t subConferenceId);
    void onEndpointChanged(const Endpoint& external, const Endpoint& internal, const std::string& fingerprint,
                           const std::string& certName);

    // The whiteboard painter of that id is asked for; it arrives through the agent.
    void requestPainter(unsigned painterId);

    // The running IO counters of the sharing connection.
    struct IOStats {
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
    };
    IOStats ioStats() const;
    void setIOStatsForTesting(const IOStats& stats);

    // What the facade was told, for tests of its callers.
    struct Record {
        Agent* agent = nullptr;
        uint64_t agentId = 0;
        bool started = false;
        uint32_t sessionId = 0;
        // "address:port", IPv6 addresses in brackets; empty until given.
        std::string external;
        std::string internal;
        std::string fingerprint;
        std::string certName;
        uint32_t broadcaster = 0;
        uint64_t subConferenceId = 0;
        int starts = 0;
        int stops = 0;
        std::vector<unsigned> painterRequests;
    };
    Record recordForTesting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vz
