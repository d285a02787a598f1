#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_mte/RTPStats.h"
#include "cvn_platform_mediakit/Transport.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ASIO {
class Timer;
}

namespace vz {
class MediaEncryption;
class MediaSession;
}  // namespace vz

namespace vz::MTE {

class ARTPTransport;

// One way of reaching the far end of a stream. Everything but the webrtc_send* calls runs on the transport's io
// thread.
class ARTPChannel : public RefObj {
public:
    enum Status : int32_t { DOWN = 0, PENDING = 1, ESTABLISHED = 2 };
    // Preference of the bridge channels; higher is better.
    enum Type : uint32_t { UDP = 80000, DIRECT_GW = 40000, PROXY_GW = 20000 };

    explicit ARTPChannel(uint32_t type, const char* name = "ARTP") : type(type), name(name) {}

    virtual bool compareActiveChannelCandidate(ARTPChannel* best);
    virtual bool isNeedStartForSelectedActiveChannel(ARTPChannel* selected);
    virtual void start(int index);
    virtual void stop();
    virtual void onTimer();
    virtual void close();
    virtual void activate();
    virtual void deactivate();
    // The media kit's threads.
    virtual bool webrtc_sendRTP(const uint8_t* data, unsigned length) = 0;
    virtual bool webrtc_sendRTCP(const uint8_t* data, unsigned length) = 0;
    // The io thread (pings).
    virtual bool sendRTP(const uint8_t* data, unsigned length) = 0;
    virtual bool sendRTCP(const uint8_t* data, unsigned length) = 0;

    const uint32_t type;
    bool started = false;
    bool active = false;
    Status status = DOWN;
    const char* name;
};

// Receives a transport's packets and events.
class RTPAgent {
public:
    virtual ~RTPAgent();
    virtual void onTransportStarted() {}
    virtual void onTransportStoped() {}
    virtual void onTransportSelected(int transportType, bool selected) {
        (void)transportType;
        (void)selected;
    }
    virtual void onActiveChannelChanged(int oldType, int newType) {
        (void)oldType;
        (void)newType;
    }
    virtual void onIncomingRTP(const uint8_t* data, int length) = 0;
    virtual void onIncomingRTCP(const uint8_t* data, int length) = 0;
};

// A stream's transport: its channels, the choice of the active one, SRTP and counting.
class ARTPTransport : public RefObj {
public:
    enum TransportType : int { P2B = 1, P2P = 2 };
    // Packets are protected and unprotected in buffers of this size.
    static constexpr unsigned kPacketBufferSize = 1500;

    // The media kit's packet sink; runs on the kit's threads.
    class WEBRTCTransport : public mediakit::Transport {
    public:
        explicit WEBRTCTransport(ARTPTransport* transport) : m_transport(transport) {}
        ~WEBRTCTransport() override = default;
        bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions& options) override;
        bool SendRtcp(const uint8_t* packet, size_t length) override;

    private:
        bool send(const uint8_t* packet, size_t length, bool rtcp);
        ARTPTransport* m_transport;
    };

    // Raises std::bad_weak_ptr when the session is not owned by a shared pointer.
    ARTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media, int type);
    ~ARTPTransport() override;

    virtual void onStateChanged() {}
    virtual void onTimer();
    virtual void onActiveChannelChanged() {}
    virtual void selectActiveChannel(bool quiet);
    virtual void close();

    void setState(TransportState state);
    TransportState state() const { return stats->state; }
    void setSelected(bool selected);
    bool isSelected() const { return stats->selected; }
    void onChannelStatusChanged(ARTPChannel* channel);
    void onIncommingRTP(const uint8_t* data, int length);
    void onIncommingRTCP(const uint8_t* data, int length);

    // Whether received packets reach the agent; the dual transport's owner lets through only the selected path.
    void setIncomingEnabled(bool enabled) { m_incomingEnabled.store(enabled); }
    bool isClosed() const { return agent == nullptr; }
    mediakit::Transport* webrtcTransport() { return &m_adapter; }
    boost::asio::io_context& ioContext() const { return io; }
    const std::shared_ptr<MediaSession>& voipSession() const { return session; }
    RefObj::Ptr<ARTPChannel> activeChannel() const;
    std::shared_ptr<MediaEncryption> mediaEncryption() const;
    const std::vector<RefObj::Ptr<ARTPChannel>>& channelList() const { return channels; }
    int transportType() const { return stats->transportType; }

    const int media;

protected:
    void setMediaEncryptionLocked(std::shared_ptr<MediaEncryption> value);
    void clearActiveChannel();
    void incoming(const uint8_t* data, int length, bool rtcp);
    void addChannel(ARTPChannel* channel) { channels.emplace_back(channel); }

    std::shared_ptr<MediaSession> session;
    RTPAgent* agent;
    boost::asio::io_context& io;
    WEBRTCTransport m_adapter{this};

public:
    RefObj::Ptr<RTPStats> stats;

protected:
    RefObj::Ptr<ASIO::Timer> timer;
    std::shared_ptr<MediaEncryption> encryption GUARDED_BY(mutex);
    ARTPChannel* m_activeChannel = nullptr;
    mutable Utils::Mutex mutex;
    bool m_selecting = false;
    std::atomic<bool> m_incomingEnabled{true};
    std::vector<RefObj::Ptr<ARTPChannel>> channels;
};

// Environment switches of the transports: on only when the variable's value is exactly "YES".
bool isSetFlag(const char* name);

}  // namespace vz::MTE
