/*
 * Holds the common part of a media stream: it creates the transport, points it at a destination,
 * gives it the encryption context and passes speaker lists from incoming packets to the session.
 * start(remote) leads to createTransport, which needs the session to be set first and calls
 * onTimerTick once for a new transport; a derived engine keeps ticking by calling engageTimer from
 * there. stopBase sets a flag that start, engageTimer and the packet handler test, and nothing
 * here clears it.
 */
#include "cvn_voip_media/MediaEngine.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/VoIPEnvironment.h"
#include "cvn_voip_core/VoIPException.h"

#include <cstdio>
#include <map>
#include <utility>

namespace vz {

MediaEngine::MediaEngine(int type) : mediaType(type) {
    LOGF(Log::MA1, "MediaEngine::MediaEngine(%p, type=%i)", static_cast<void*>(this), type);
}

MediaEngine::MediaEngine(int type, const std::string&) : MediaEngine(type) {}

MediaEngine::~MediaEngine() {
    // Only the base behaviour can run here: the derived part is gone.
    stopBase();
    // The transport holds a plain pointer to this engine, so it is closed while the engine's
    // fields still exist.
    if (transport) {
        transport->close();
        transport.reset();
    }
    encryption.reset();
    // stopBase() returns early on a stopped engine, so a session set after the stop is released
    // here.
    setSession(nullptr);
    LOGF(Log::MA1, "MediaEngine::~MediaEngine(%p)", static_cast<void*>(this));
}

void MediaEngine::onIncomingRTP(const uint8_t* data, int length) {
    if (stopped || suspended) return;
    try {
        const RTPPacket packet(data, static_cast<uint32_t>(length < 0 ? 0 : length));
        if (!packet.CSRCs().empty()) onActiveSpeaker(packet);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, " RTP processing error: %s", e.what());
    }
}

void MediaEngine::onIncomingRTCP(const uint8_t*, int) {}

void MediaEngine::start() {}

void MediaEngine::start(const Endpoint& remote) {
    if (stopped) return;
    createTransport(remote);
}

void MediaEngine::stop() { stopBase(); }

void MediaEngine::stopBase() {
    if (stopped) return;
    // Set before the timer stops: a tick already queued finds the flag and does nothing.
    stopped = true;
    if (timer) {
        timer->stop();
        timer.reset();
    }
    setSession(nullptr);
}

void MediaEngine::suspend(bool value) { suspended = value; }

int MediaEngine::localReceivePort() const { return 1; }

void MediaEngine::onEncryptionEnabled(bool) {
    // The flag is ignored; the bridge gets the context itself, null included. Without a transport
    // nothing happens, and createTransport hands the context over later.
    if (transport) transport->bridge()->setMediaEncryption(encryption);
}

void MediaEngine::onTimerTick() {}

void MediaEngine::setSession(std::shared_ptr<MediaSession> value) {
    std::shared_ptr<MediaSession> former;
    {
        // The former session leaves the field under the lock but is released after it, so its
        // destructor can call voipSession() without meeting a held lock.
        Utils::LockGuard guard(sessionLock);
        former = std::exchange(session, std::move(value));
    }
}

std::shared_ptr<MediaSession> MediaEngine::voipSession() const {
    Utils::LockGuard guard(sessionLock);
    return session;
}

void MediaEngine::setEncryption(std::shared_ptr<MediaEncryption> value) {
    encryption = std::move(value);
    const bool present = encryption != nullptr;
    // After resetEncryption() the flag is false, so the next non-null context reaches the hook
    // even if one was already set.
    if (present == encryptionEnabled) return;
    onEncryptionEnabled(present);
    encryptionEnabled = present;
}

void MediaEngine::createTransport(const Endpoint& remote) {
    if (!transport) {
        // The transport belongs to the session's stream; an engine without a session has nowhere to send.
        const auto session = voipSession();
        if (!session) {
            LOGF(Log::FLT, "MediaEngine(%p): no session to create the RTP transport for", static_cast<void*>(this));
            return;
        }
        transport = RefObj::Ptr<MTE::DualRTPTransport>(
            new MTE::DualRTPTransport(VoIPEnvironment::instance().ioService(), session.get(), this, nullptr, 1));
        transport->bridge()->setMediaEncryption(encryption);
        // The destination goes first: a packet sent by the first tick has somewhere to go.
        pointTransport(remote);
        if (!timer) onTimerTick();
        return;
    }
    pointTransport(remote);
}

void MediaEngine::pointTransport(const Endpoint& remote) {
    if (remote == remoteEndpoint) return;
    remoteEndpoint = remote;
    transport->bridge()->setDST(remote.address().to_string(), remote.port());
}

void MediaEngine::setupRTPTransport() {
    if (!transport) {
        char text[64];
        std::snprintf(text, sizeof(text), "%p", static_cast<void*>(transport.get()));
        throw VoIPException(std::string("Failed to setup RTP transport: RTPTransport=") + text);
    }
    transport->bridge()->setDST(dstHost, static_cast<unsigned>(dstPort));
}

void MediaEngine::onActiveSpeaker(const RTPPacket& packet) {
    const auto session = voipSession();
    if (!session) return;
    // A source of 0x123 gives speaker 0x12 (18) with level 3. When a speaker appears twice,
    // emplace keeps the first level.
    std::map<uint32_t, int32_t> speakers;
    // Each contributing source carries a speaker in its upper 28 bits and a level in the lowest 4.
    for (uint32_t csrc : packet.CSRCs()) speakers.emplace(csrc >> 4, static_cast<int32_t>(csrc & 0xF));
    if (!speakers.empty()) session->announceActiveSpeaker(speakers);
}

void MediaEngine::engageTimer(unsigned periodMs) {
    if (stopped) return;
    std::shared_ptr<MediaEngine> self = shared_from_this();
    if (!timer) timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(VoIPEnvironment::instance().ioService()));
    // The timer fires once and is reused; the captured reference keeps the engine alive until
    // then.
    timer->oneShot(periodMs, [self] {
        if (!self->stopped) self->onTimerTick();
    });
}

}  // namespace vz
