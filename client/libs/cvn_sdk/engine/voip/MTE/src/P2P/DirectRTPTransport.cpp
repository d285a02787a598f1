#include "cvn_mte/P2P/DirectRTPTransport.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/MTEDebugPlugin.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/RTFilterPlugin.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/TextUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace vz::MTE::P2P {

namespace {

std::atomic<uint32_t> s_candidateId{0};
std::atomic<uint32_t> s_streamNumber{0};

std::vector<Utils::EString> parts(const Utils::EString& text) {
    std::vector<Utils::EString> out;
    text.split(',', out, true);
    return out;
}

}  // namespace

// --- Candidates -------------------------------------------------------------------------------------------------

ICECandidate::ICECandidate(uint32_t type, uint32_t priority, uint32_t ip4, uint32_t port)
    : id(s_candidateId.fetch_add(1) + 1), type(type), priority(priority), ip4(ip4), port(port) {}

ICECandidate::ICECandidate(const Utils::EString& text) {
    for (Utils::EString part : parts(text)) {
        if (part.lcut("type:"))
            type = part.toUnsigned();
        else if (part.lcut("id:"))
            id = part.toUnsigned();
        else if (part.lcut("priority:"))
            priority = part.toUnsigned();
        else if (part.lcut("port:"))
            port = part.toUnsigned();
        else if (part.lcut("ip4:"))
            ip4 = part.parseHex();
        else
            LOGF(Log::WRN, "MTE::P2P ignore ICE candidate parameter [%.*s]", int(part.size()), part.data());
    }
}

std::string ICECandidate::toString() const {
    char text[128];
    std::snprintf(text, sizeof(text), "type:%u,id:%u,priority:%u,ip4:%08X,port:%u", type, id, priority, ip4, port);
    return text;
}

ICECandidate* ICECandidateList::findById(uint32_t id) const {
    for (const auto& item : m_items)
        if (item->id == id) return item.get();
    return nullptr;
}

void ICECandidateList::remove(ICECandidate* candidate) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->get() == candidate) {
            m_items.erase(it);
            return;
        }
}

std::string DirectRTPTransport::PeerInfo::toString() const {
    char text[96];
    std::snprintf(text, sizeof(text), "id:%u,key:%u,strm:%u,sec:", id, key, strm);
    return text + sec;
}

void DirectRTPTransport::PeerInfo::reset() {
    id = key = strm = 0;
    sec.clear();
    candidates.removeAll();
}

// --- Transport --------------------------------------------------------------------------------------------------

DirectRTPTransport::DirectRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media)
    : ARTPTransport(io, session, agent, media, P2P) {
    LOGF(Log::DBG, "MTE::P2P:: DirectRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
    std::string stun;
    {
        const SBCInfo& sbc = *this->session->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        stun = sbc.stunServer;
    }
    const size_t start = stun.find_first_not_of(':');
    const size_t colon = start == std::string::npos ? std::string::npos : stun.find(':', start);
    if (colon != std::string::npos && colon + 1 < stun.size()) {
        m_stunHost = stun.substr(start, colon - start);
        m_stunPort = Utils::EString(stun.data() + colon + 1, uint32_t(stun.size() - colon - 1)).toUnsigned();
    } else {
        LOGF(Log::PNC, "MTE::P2P invalid STUN address [%s]", stun.c_str());
    }
    addChannel(new LANRTPChannel(this, 80000));
    addChannel(new STUNRTPChannel(this, 60000));
}

DirectRTPTransport::~DirectRTPTransport() {
    if (MTEDebugPlugin* plugin = MTEDebugPlugin::s_instance) plugin->delP2PTransport(this);
}

void DirectRTPTransport::start(RTFilterPlugin* plugin) {
    m_started = true;
    if (plugin != m_plugin.get()) m_plugin = RefObj::Ptr<RTFilterPlugin>(plugin, true);
    setState(PROBE);

    uint8_t key[30];
    if (RAND_bytes(key, sizeof(key)) != 1) LOGF(Log::PNC, "MTE::P2P no random bytes for the media key");
    m_myInfo.sec = base64_encode(key, sizeof(key));
    while (!m_myInfo.sec.empty() && m_myInfo.sec.back() == '=') m_myInfo.sec.pop_back();
    {
        const SBCInfo& sbc = *session->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        m_myInfo.id = sbc.sessionId;
        m_myInfo.key = sbc.rtpKey;
    }
    m_myInfo.strm = s_streamNumber.fetch_add(1) + 1;
    const std::string info = m_myInfo.toString();
    if (m_plugin) {
        LOGF(Log::DBG, "MTE::P2P Send P2P info [%s] to RT plugin", maskPeerInfo(info).c_str());
        m_plugin->any_onMyInfo(session.get(), info);
    } else {
        LOGF(Log::WRN, "MTE::P2P Fail send P2P info [%s] not RT plugin", maskPeerInfo(info).c_str());
    }
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->addP2PTransport(this);
    timer->start(250, [this] { onTimer(); });
    selectActiveChannel(false);
    if (agent) agent->onTransportStarted();
}

void DirectRTPTransport::onStateChanged() {
    m_stateTime = clockMs32();
    if (m_plugin) m_plugin->any_onStateChanged(session.get(), int(stats->state));
}

void DirectRTPTransport::onTimer() {
    RefObj::Ptr<DirectRTPTransport> self(this, true);
    ARTPTransport::onTimer();
    if (!m_started) return;
    if (stats->state == PROBE && clockMs32() - m_stateTime >= 30000) {
        LOGF(Log::FLT, "MTE::P2P DirectRTPTransport[%p] fail established in 30 seconds", static_cast<void*>(this));
        setState(FAIL);
        return;
    }
    int running = 0;
    for (auto& channel : channels) running += channel->started ? 1 : 0;
    if (m_activeChannel && running >= 2) selectActiveChannel(true);
}

void DirectRTPTransport::selectActiveChannel(bool quiet) {
    if (m_started) ARTPTransport::selectActiveChannel(quiet);
}

void DirectRTPTransport::stop() {
    m_started = false;
    if (agent) agent->onTransportStoped();
    setState(OFF);
    m_plugin.reset();
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->delP2PTransport(this);
    clearActiveChannel();
    timer->stop();
    m_myInfo.reset();
    m_peerInfo.reset();
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<DirectRTPChannel> channel(static_cast<DirectRTPChannel*>(channels[i].get()), true);
        if (channel->started) channel->stop();
        channel->resetP2P();
    }
}

void DirectRTPTransport::close() {
    ARTPTransport::close();
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->delP2PTransport(this);
}

void DirectRTPTransport::setPeerInfo(const Utils::EString& text) {
    if (text.empty()) {
        const bool complete = m_peerInfo.id != 0 && m_peerInfo.strm != 0;
        const bool hadKey = !m_peerInfo.sec.empty();
        m_peerInfo.reset();
        if (complete && hadKey) onPeerInfoUpdated();
        return;
    }
    uint32_t id = m_peerInfo.id, key = m_peerInfo.key, strm = m_peerInfo.strm;
    std::string sec = m_peerInfo.sec;
    for (Utils::EString part : parts(text)) {
        if (part.lcut("id:"))
            id = part.toUnsigned();
        else if (part.lcut("key:"))
            key = part.toUnsigned();
        else if (part.lcut("strm:"))
            strm = part.toUnsigned();
        else if (part.lcut("sec:"))
            sec = part.toString();
        else
            LOGF(Log::WRN, "MTE::P2P::DirectRTPTransport[%p] ignore peer info param [%.*s]", static_cast<void*>(this),
                 int(part.size()), part.data());
    }
    const std::string masked = Log::enabled(Log::INF) || Log::enabled(Log::PNC) ? maskPeerInfo(text.toString()) : "";
    if (id == 0 || strm == 0 || sec.empty()) {
        LOGF(Log::PNC, "MTE::P2P::DirectRTPTransport[%p] Uncompleted peer info [%s]", static_cast<void*>(this),
             masked.c_str());
        return;
    }
    if (id == m_peerInfo.id && key == m_peerInfo.key && strm == m_peerInfo.strm && sec == m_peerInfo.sec) {
        LOGF(Log::INF, "MTE::P2P::DirectRTPTransport[%p] Ignore same peer info [%s]", static_cast<void*>(this),
             masked.c_str());
        return;
    }
    m_peerInfo.id = id;
    m_peerInfo.key = key;
    m_peerInfo.strm = strm;
    m_peerInfo.sec = sec;
    LOGF(Log::INF, "MTE::P2P::DirectRTPTransport[%p] accept new peer info [%s]", static_cast<void*>(this),
         masked.c_str());
    if (m_started)
        onPeerInfoUpdated();
    else
        LOGF(Log::WRN, "MTE::P2P::DirectRTPTransport[%p] receive peer info for not started transport",
             static_cast<void*>(this));
}

void DirectRTPTransport::onPeerInfoUpdated() {
    if (!m_myInfo.sec.empty() && !m_peerInfo.sec.empty()) {
        try {
            const CryptoSuite peer(m_peerInfo.sec, CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
            const CryptoSuite mine(m_myInfo.sec, CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
            setMediaEncryptionLocked(std::make_shared<MediaEncryption>(peer, mine));
            LOGF(Log::EVT, "MTE::P2P DirectRTPTransport[%p] media encryption created", static_cast<void*>(this));
        } catch (const std::exception& e) {
            // Never fall back to clear media: the peer's info is taken as incomplete.
            LOGF(Log::PNC, "MTE::P2P DirectRTPTransport[%p] bad peer media key: %s", static_cast<void*>(this),
                 e.what());
            m_peerInfo.sec.clear();
        }
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<DirectRTPChannel> channel(static_cast<DirectRTPChannel*>(channels[i].get()), true);
        if (channel->started) channel->onPeerInfoChanged();
    }
}

void DirectRTPTransport::addPeerICECandidate(const Utils::EString& text) {
    RefObj::Ptr<ICECandidate> candidate(new ICECandidate(text));
    RefObj::Ptr<ICECandidate> old(m_peerInfo.candidates.findById(candidate->id), true);
    bool accepted = false;
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<DirectRTPChannel> channel(static_cast<DirectRTPChannel*>(channels[i].get()), true);
        accepted = channel->addCandidate(candidate.get(), old.get()) || accepted;
    }
    if (accepted) {
        if (old) m_peerInfo.candidates.remove(old.get());
        m_peerInfo.candidates.add(candidate.get());
        return;
    }
    LOGF(Log::WRN, "MTE::P2P::DirectRTPTransport[%p] ICE candidate [%.*s] not accepted [%s]", static_cast<void*>(this),
         int(text.size()), text.data(), candidate->toString().c_str());
}

void DirectRTPTransport::addMyICECandidate(ICECandidate* candidate) {
    m_myInfo.candidates.add(candidate);
    const std::string text = candidate->toString();
    if (m_plugin) {
        LOGF(Log::DBG, "MTE::P2P Add ICE candidate [%s] to RT plugin", text.c_str());
        m_plugin->any_onMyCandidate(session.get(), text);
    } else {
        LOGF(Log::WRN, "MTE::P2P Fail to send ICE candidate [%s] no RT plugin", text.c_str());
    }
}

void DirectRTPTransport::delMyICECandidate(ICECandidate* candidate) { m_myInfo.candidates.remove(candidate); }

void DirectRTPTransport::delPeerICECandidate(ICECandidate* candidate) { m_peerInfo.candidates.remove(candidate); }

void DirectRTPTransport::dumpChannels(const std::string& prefix, std::string& out) const {
    for (const auto& channel : channels) {
        out += prefix;
        static_cast<const DirectRTPChannel*>(channel.get())->dumpInfo(out);
        out += "\r\n";
    }
}

}  // namespace vz::MTE::P2P
