#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_mte/ARTPTransport.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ASIO {
class Timer;
}

namespace vz {

class MediaEncryption;
class RTPPacket;
class MediaSession;

namespace MTE {
class DualRTPTransport;
}

// The base of every media engine of a session: it owns the stream's transport, its SRTP context and its link to
// the session. Always owned by a shared pointer. The transport, the timer and the incoming packets run on the VoIP
// service's io context; the fields are not locked, but for the session, which the channels also read on their own
// threads.
class MediaEngine : public std::enable_shared_from_this<MediaEngine>, public MTE::RTPAgent {
public:
    using Endpoint = boost::asio::ip::udp::endpoint;

    explicit MediaEngine(int type);
    // The local address is not kept.
    MediaEngine(int type, const std::string& localAddress);
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;
    ~MediaEngine() override;

    void onIncomingRTP(const uint8_t* data, int length) override;
    void onIncomingRTCP(const uint8_t* data, int length) override;
    virtual void start();
    // Creates the transport or points it at another destination; nothing once stopped.
    virtual void start(const Endpoint& remote);
    // Final: releases the timer and the session. The transport stays until the engine goes.
    virtual void stop();
    virtual void suspend(bool suspend);
    virtual int localReceivePort() const;
    virtual void onEncryptionEnabled(bool enabled);
    virtual void onTimerTick();

    int type() const { return mediaType; }
    void setSession(std::shared_ptr<MediaSession> value);
    // An empty context is allowed; the engine reports only changes of presence to onEncryptionEnabled.
    void setEncryption(std::shared_ptr<MediaEncryption> value);
    void resetEncryption() { encryptionEnabled = false; }
    void createTransport(const Endpoint& remote);
    // Raises VoIPException while there is no transport.
    void setupRTPTransport();
    void onActiveSpeaker(const RTPPacket& packet);
    // One tick after periodMs, held by a shared reference; raises std::bad_weak_ptr unless shared-owned.
    void engageTimer(unsigned periodMs);

    bool isStopped() const { return stopped; }
    // Any thread.
    std::shared_ptr<MediaSession> voipSession() const;
    MTE::DualRTPTransport* rtpTransport() const { return transport.get(); }
    const Endpoint& remote() const { return remoteEndpoint; }
    const std::shared_ptr<MediaEncryption>& mediaEncryption() const { return encryption; }

protected:
    const int mediaType;
    Endpoint remoteEndpoint;
    RefObj::Ptr<ASIO::Timer> timer;
    std::shared_ptr<MediaEncryption> encryption;
    RefObj::Ptr<MTE::DualRTPTransport> transport;
    // Written by the channels when they learn their destination.
    std::string dstHost;
    int dstPort = -1;
    bool encryptionEnabled = false;
    bool suspended = false;
    bool stopped = false;

private:
    void stopBase();
    void pointTransport(const Endpoint& remote);

private:
    mutable Utils::Mutex sessionLock;
    std::shared_ptr<MediaSession> session GUARDED_BY(sessionLock);
};

}  // namespace vz
