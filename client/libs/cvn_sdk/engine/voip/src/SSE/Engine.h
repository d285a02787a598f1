#pragma once

#include "SSE/EngineState.h"
#include "cvn_common/RefObj.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ASIO {
class Timer;
}

namespace vz {

class DPTransportStat;
class VoIPSession;

namespace SSE {

// The screen-sharing client of one VoIP session: after every change of what it is told it reconciles one data
// session, the conference named after the call and exactly one current stream (screen host, viewer or whiteboard
// host). Everything runs on its io thread; agent calls reach the streams' task threads by posting.
class Engine : public Viziano::AClient {
public:
    struct TcpAddr {
        std::string host;
        uint32_t port = 0;
    };
    static constexpr uint32_t kRestartMs = 500;
    static constexpr uint32_t kEngineTickMs = 2500;
    static constexpr uint32_t kDefaultBoardSize = 1024;

    // The VoIP service's io context.
    explicit Engine(std::shared_ptr<VoIPSession> session);
    // clock: the streams' and the data session's milliseconds; empty is the process clock.
    Engine(std::shared_ptr<VoIPSession> session, boost::asio::io_context& io, std::function<uint64_t()> clock = {});
    ~Engine() override;

    void setAgent(ScreenSharingEngine::Agent* agent, uint64_t conferenceId);
    void setServerAddr(const std::string& host, uint32_t port, const std::string& internalHost, uint32_t internalPort,
                       const std::string& fingerprint, const std::string& commonName);
    void setMySessionID(uint32_t sessionId);
    void setBrodCaster(uint32_t broadcaster, uint64_t subConferenceId);
    // kind 1 shares the screen, any other the whiteboard of width x height.
    void setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height);
    void start();
    void stop();

    bool setStreamProperty(unsigned propertyId, const char* data, int length);
    void setCursor(const std::vector<std::pair<int, int>>& positions);
    bool brodcastData(const char* data, int length);
    void suspendCapture();
    void resumeCapture();
    void requestPainter(unsigned painterId);

    // Viziano::AClient
    void configureDPSession(DP::SessionImpl* session) override;
    Viziano::ADPStream* createParticipantStream(DP::VZStream* stream, unsigned type) override;
    void onDataFrom(unsigned sender, const char* data, unsigned length) override;
    uint32_t getLocalIp(ASIO::IOStream* stream) override;
    boost::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port,
                                                       const std::string& fingerprint, const std::string& tlsName,
                                                       uint32_t timeoutSec, uint32_t kind, boost::asio::io_context& io,
                                                       Protocols::IProtocol* protocol) override;

    // Waits until the codec thread and the capture thread have run everything posted before.
    void doSync();

    ScreenSharingEngine::Agent* agent() const { return m_agent; }
    bool isStarted() const { return m_started; }
    uint32_t currentType() const { return m_currentType; }
    Viziano::ADPStream* currentStream() const { return m_current; }
    DPTransportStat* transportStat() const { return m_stat.get(); }
    const TcpAddr& serverAddr() const { return m_server; }
    const TcpAddr& internalAddr() const { return m_internal; }
    const std::string& fingerprint() const { return m_fingerprint; }
    const std::string& commonName() const { return m_commonName; }
    uint32_t broadcaster() const { return m_broadcaster; }
    uint64_t subConferenceId() const { return m_subConferenceId; }
    uint64_t agentConferenceId() const { return m_conferenceId; }

private:
    void fixUpState();
    void doRestart();
    void onTimer();
    void resetCurrentStream();
    Viziano::ADPStream* createOrGetParticipantStream(uint32_t broadcaster);
    void postAgentTo(Viziano::ADPStream* stream, uint32_t type, ScreenSharingEngine::Agent* agent,
                     bool tellStop = true);

    RefObj::Ptr<ASIO::Timer> m_timer;
    std::shared_ptr<VoIPSession> m_session;
    std::function<uint64_t()> m_clock;
    ScreenSharingEngine::Agent* m_agent = nullptr;  // not owned; the facade's caller keeps it while attached
    uint64_t m_conferenceId = 0;
    uint64_t m_subConferenceId = 0;
    bool m_started = false;
    uint32_t m_sourceKind = 1;
    uint32_t m_boardWidth = kDefaultBoardSize;
    uint32_t m_boardHeight = kDefaultBoardSize;
    TcpAddr m_server;
    TcpAddr m_internal;
    std::string m_fingerprint;
    std::string m_commonName;
    uint32_t m_broadcaster = 0;
    uint32_t m_currentType = kNoStream;
    Viziano::ADPStream* m_current = nullptr;  // one reference held
    RefObj::Ptr<DPTransportStat> m_stat;
};

}  // namespace SSE
}  // namespace vz
