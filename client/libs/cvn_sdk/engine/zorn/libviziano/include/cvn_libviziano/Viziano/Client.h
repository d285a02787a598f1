#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace ASIO {
class IOStream;
class Timer;
}  // namespace ASIO
namespace Protocols {
class IProtocol;
}
namespace DP {
class VZStream;
}

namespace Viziano {

class ADPStream;

// The screen-sharing library's client of one data session: connects it, joins the conference by name, starts its
// own host streams one request at a time and matches announced data streams to application streams; a 2.5 s
// tick retries what is missing while active. Everything runs on the io context it was given.
class AClient : public RefObj, public DP::IEventListener, public DP::NetworkManager {
public:
    enum OperationCode : uint32_t { kNone = 0, kConnect = 1, kJoin = 2, kStartStream = 3 };
    enum ServerState : uint32_t { kConnectRequested = 1, kConnectionCreated = 2, kWelcomed = 3, kDisconnected = 4 };
    static constexpr uint32_t kTickMs = 2500;
    static constexpr uint32_t kConnectTimeoutSec = 15;

    explicit AClient(boost::asio::io_context& io);
    ~AClient() override;

    virtual void configureDPSession(DP::SessionImpl* /*session*/) {}
    // Takes the data stream; the base deletes it and makes nothing.
    virtual ADPStream* createParticipantStream(DP::VZStream* stream, unsigned type);
    virtual void onError(unsigned kind, int code, const char* text);
    virtual void onConferenceJoined() {}
    virtual void onDisconnected() {}
    virtual void onDataFrom(unsigned sender, const char* data, unsigned length);

    // DP::IEventListener
    void detstroyEventListener() override;
    void onSrvConnectionChanged(int state) override;
    void onCnfJoined(uint32_t conferenceId) override;
    void onCnfKicked(uint32_t conferenceId) override;
    void onCnfDeclined(const char* name, const char* reason) override;
    void onAddNewNode(uint32_t did, uint32_t conferenceId) override;
    void onGetNodeInfo(uint32_t did, uint32_t conferenceId) override;
    void onNodeLeave(uint32_t did, uint32_t conferenceId) override;
    void onNodeData(uint32_t senderDid, RefObj::Ptr<DP::Data>& data) override;
    void onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length) override;
    void onStrmStarted(uint32_t conferenceId, uint32_t streamId) override;
    void onStrmJoined(uint32_t conferenceId, uint32_t streamId) override;
    void onStrmData(uint32_t conferenceId, uint32_t streamId) override;
    void onStrmRData(uint32_t conferenceId, uint32_t streamId) override;
    void onStrmStoped(uint32_t conferenceId, uint32_t streamId) override;
    void onStrmDeclined(uint32_t conferenceId, const char* name, const char* reason) override;

    // DP::NetworkManager
    uint32_t getLocalIp(ASIO::IOStream* stream) override;
    boost::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port,
                                                       const std::string& fingerprint, const std::string& tlsName,
                                                       uint32_t timeoutSec, uint32_t kind, boost::asio::io_context& io,
                                                       Protocols::IProtocol* protocol) override;

    void connect(const std::string& host, uint32_t port, const std::string& conferenceName);
    void disconnect();
    // Releases the session; its data streams end with it, so every attached stream is detached.
    void resetDPSession();
    // Lists the stream (no reference taken) so that a host stream is started on the server.
    void startStream(ADPStream* stream);
    ADPStream* searchStreamByName(const std::string& name) const;
    uint32_t sessionIdForNode(uint32_t did) const;
    bool sendDataTo(const void* data, int length, unsigned sessionId);
    void postFixUpState(uint32_t operation);
    void onTick();
    // Posted by a stream whose last reference went, holding its claim.
    void onUnusedStream(ADPStream* stream);

    boost::asio::io_context& ioContext() const { return m_io; }
    bool isActive() const { return m_active; }
    DP::SessionImpl* session() const { return m_session; }
    uint32_t ownSessionId() const { return m_ownSessionId; }
    uint32_t conferenceId() const { return m_conferenceId; }
    uint32_t pendingOperation() const { return m_pending; }
    uint32_t serverState() const { return m_serverState; }
    const std::string& conferenceName() const { return m_conferenceName; }
    ADPStream* firstStream() const { return m_first; }
    // The stream attached to a data stream id, or null.
    ADPStream* activeStream(uint32_t dataStreamId) const;

protected:
    void fixUpState(uint32_t operation);
    void finishOperation(uint32_t operation);
    void setNodeName(std::string name) { m_nodeName = std::move(name); }
    void setOwnSessionId(uint32_t id) { m_ownSessionId = id; }
    void setActive(bool active) { m_active = active; }

private:
    void unlink(ADPStream* stream);
    // Forgets the nodes, detaches every attached stream and clears every start request.
    void detachAll();

    boost::asio::io_context& m_io;
    RefObj::Ptr<ASIO::Timer> m_tick;
    bool m_active = false;
    DP::SessionImpl* m_session = nullptr;
    std::string m_serverHost;
    uint32_t m_serverPort = 0;
    std::string m_nodeName;
    std::string m_conferenceName;
    uint32_t m_ownSessionId = 0;
    uint32_t m_pending = kNone;
    uint32_t m_serverState = kDisconnected;
    uint32_t m_conferenceId = 0;
    std::map<uint32_t, uint32_t> m_nodeToSession;
    std::map<uint32_t, uint32_t> m_sessionToNode;
    std::map<uint32_t, ADPStream*> m_activeStreams;  // attached streams by data stream id; no references
    ADPStream* m_first = nullptr;                    // the stream list, in order of addition; no references
    ADPStream* m_last = nullptr;
};

}  // namespace Viziano
