#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libviziano/Viziano/Decoder.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {

class VoIPSession;

// The screen-sharing facade of one VoIP session: hands everything to its session client, which keeps one data
// session, the conference and one current stream as the facts allow. Called on the VoIP service's io thread.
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

    // On the VoIP service's io context.
    explicit ScreenSharingEngine(std::shared_ptr<VoIPSession> session);
    // clock: the session client's milliseconds (the process clock when empty).
    ScreenSharingEngine(std::shared_ptr<VoIPSession> session, boost::asio::io_context& io,
                        std::function<uint64_t()> clock = {});
    ScreenSharingEngine(const ScreenSharingEngine&) = delete;
    ScreenSharingEngine& operator=(const ScreenSharingEngine&) = delete;
    virtual ~ScreenSharingEngine();

    // Null and 0 detach the agent. Once it returns, a replaced agent is called no more.
    void setAgent(Agent* agent, uint64_t id);
    Agent* agent() const;
    // Always true: the session client connects to the data server at external (internal being that server's
    // internal address) with that certificate as soon as everything it needs is known.
    bool start(uint32_t sessionId, const Endpoint& external, const Endpoint& internal, const std::string& fingerprint,
               const std::string& certName);
    void stop();
    // participantId 0: nobody presents in that sub-conference.
    void onBroadcasterChanged(uint32_t participantId, uint64_t subConferenceId);
    void onEndpointChanged(const Endpoint& external, const Endpoint& internal, const std::string& fingerprint,
                           const std::string& certName);

    // kind 1 shares the screen; any other the whiteboard of width x height.
    void setBroadcastSource(unsigned kind, unsigned width, unsigned height);
    // target 0: raw data on the current host stream; otherwise to that session. True when handed on.
    bool sendVZData(const char* data, int length, unsigned target);
    bool setVZStreamProperty(unsigned propertyId, const char* data, int length);
    void setCursor(const std::vector<std::pair<int, int>>& positions);
    void suspendCapture();
    void resumeCapture();

    // The whiteboard painter of that id is asked for; it arrives through the agent.
    void requestPainter(unsigned painterId);

    // The running byte counters of the data-server connections.
    struct IOStats {
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
    };
    IOStats ioStats() const;
    // Sets the counters themselves.
    void setIOStatsForTesting(const IOStats& stats);

    // What the facade was told, for tests of its callers; the counts and requests are kept for them alone.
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
        // Control data and stream properties in the order handed on; property: target is the property id.
        struct Sent {
            bool property = false;
            unsigned target = 0;
            std::vector<char> bytes;
        };
        std::vector<Sent> sent;
        // (kind, width, height) of each broadcast source set.
        std::vector<std::vector<unsigned>> broadcastSources;
        std::vector<std::vector<std::pair<int, int>>> cursors;
        int captureSuspends = 0;
        int captureResumes = 0;
    };
    Record recordForTesting() const;
    // The sent bytes and cursor groups are copied into the record only once a test asked for them (process-wide):
    // a program's call has no use for copies of every packet.
    static void keepSendsForTesting(bool keep);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vz
