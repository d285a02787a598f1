/*
 * Keeps the peer-to-peer state of one media, as set by RT command lines, and mirrors it to the
 * attached transport. processRTLine updates the fields, then a sync method posts the change to the
 * transport's own io_context. With no transport attached the state is just remembered, and
 * addTransport replays it later. In the other direction, the any_on methods turn transport events
 * into numbered RT commands, whose numbers wait in m_pending for a RESPONSE. No lock guards the
 * fields, so the any_ methods leave them alone and post their work to the VoIPEnvironment io
 * service.
 */
#include "cvn_voip_core/RTFilterPlugin.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>

namespace vz::MTE {

namespace {

// Yields 0 for an unknown name, which matches neither the audio nor the video plugin, so such
// lines are left unclaimed.
int mediaOf(const Utils::EString& token) {
    if (token.view() == "audio") return 1;
    if (token.view() == "video") return 8;
    return 0;
}

}  // namespace

// Hides the value of "sec:" parts for logging: "a,sec:xyz,b" becomes "a,sec:***,b". A bare "sec:"
// has nothing to hide and stays.
std::string maskPeerInfo(const std::string& info) {
    std::string out;
    size_t pos = 0;
    // The bound includes info.size() so that an empty part after a last comma is visited and "a,"
    // keeps its comma.
    while (pos <= info.size()) {
        size_t comma = info.find(',', pos);
        if (comma == std::string::npos) comma = info.size();
        const std::string part = info.substr(pos, comma - pos);
        if (!out.empty() || pos > 0) out.push_back(',');
        out += part.rfind("sec:", 0) == 0 && part.size() > 4 ? std::string("sec:***") : part;
        pos = comma + 1;
    }
    return out;
}

// These words are also sent out in P2P-STATUS commands, so changing them changes the protocol and
// not just the log.
const char* transportStateName(int state) {
    switch (state) {
        case 0:
            return "OFF";
        case 100:
            return "PROBE";
        case 200:
            return "ESTABLISHED";
        case 201:
            return "ACTIVE";
        case 400:
            return "FAIL";
        default:
            return "UNKNOWN";
    }
}

RTFilterPlugin::RTFilterPlugin(int media) : m_media(media) {}

RTFilterPlugin::~RTFilterPlugin() = default;

const char* RTFilterPlugin::mediaName() const { return m_media == 1 ? "audio" : m_media == 8 ? "video" : "unknown"; }

// Returns true when the line is consumed. False means it belongs to the other media or is no
// command known here, and RTFilter then offers it further.
bool RTFilterPlugin::processRTLine(const Utils::CommandLineTokens& tokens) {
    const Utils::EString command = tokens[0];
    const std::string_view name = command.view();
    if (name == "RESPONSE") {
        const uint32_t number = tokens[1].toUnsigned();
        // A number this plugin did not send may belong to the other plugin or to the caller, so
        // the line is left to them.
        if (m_pending.find(number) == m_pending.end()) return false;
        m_pending.erase(number);
        LOGF(Log::EVT, "MTE:: receive response on RT command %u, status %u", number, tokens[2].toUnsigned());
        return true;
    }
    if (name == "P2P-PROBE" || name == "P2P-START" || name == "P2P-STOP" || name == "P2P-CLOSE") {
        if (mediaOf(tokens[1]) != m_media) return false;
        if (name == "P2P-PROBE") {
            m_on = true;
            syncIsOn();
        } else if (name == "P2P-START") {
            m_started = true;
            syncIsStarted();
        } else if (name == "P2P-STOP") {
            m_started = false;
            syncIsStarted();
        } else {
            // Unlike P2P-STOP, which keeps the peer for a later start, closing forgets it. The
            // transport is deselected first and stopped after that.
            m_on = false;
            m_started = false;
            m_peerId = 0;
            m_peerInfo.clear();
            m_peerCandidates.clear();
            syncIsStarted();
            syncIsOn();
        }
        return true;
    }
    if (name == "NOTIFY-P2P-INFO") {
        if (mediaOf(tokens[2]) != m_media) return false;
        const uint32_t peer = tokens[1].toUnsigned();
        const std::string info = tokens[3].toString();
        // Both values are read before either field changes, so an exception while reading leaves
        // the old peer in place.
        m_peerId = peer;
        m_peerInfo = info;
        syncPeerInfo();
        return true;
    }
    if (name == "NOTIFY-P2P-ICE") {
        if (mediaOf(tokens[2]) != m_media) return false;
        const uint32_t peer = tokens[1].toUnsigned();
        // A candidate for another peer must not reach the transport. The exception ends in
        // RTFilter::addLine, which logs it and carries on with the line as unclaimed.
        if (peer != m_peerId) Exception::raisef("MTE:: receive ICE for peer %u, expected %u", peer, m_peerId);
        const std::string candidate = tokens[3].toString();
        uint32_t id = 0;
        const size_t at = candidate.find("id:");
        if (at != std::string::npos)
            id = Utils::EString(candidate.data() + at + 3, uint32_t(candidate.size() - at - 3)).parseUnsigned();
        // Kept by id for replay to a later transport: a candidate with the same id replaces the
        // earlier one, and those without an id share slot 0.
        m_peerCandidates[id] = candidate;
        syncICE(candidate);
        return true;
    }
    return false;
}

// Clears the fields without any sync call, so an attached transport is not told.
void RTFilterPlugin::resetRTState() {
    m_on = false;
    m_started = false;
    m_peerId = 0;
    m_peerInfo.clear();
    m_peerCandidates.clear();
    m_pending.clear();
}

// Runs call on the transport's control io_context. The captured pointer keeps the transport alive
// even if it is detached before the task runs. Callers capture copies of the values, since the
// fields may have changed by then.
template <class F>
void RTFilterPlugin::postToTransport(F&& call) {
    if (!m_transport) return;
    RefObj::Ptr<P2PControl> transport = m_transport;
    boost::asio::post(transport->controlIO(), [transport, call = std::forward<F>(call)] { call(*transport); });
}

void RTFilterPlugin::syncIsOn() {
    LOGF(Log::EVT, "MTE:: P2P is %s for media %i", m_on ? "ON" : "OFF", m_media);
    if (m_on)
        postToTransport([](P2PControl& t) { t.startP2P(); });
    else
        postToTransport([](P2PControl& t) { t.stopP2P(); });
}

void RTFilterPlugin::syncIsStarted() {
    LOGF(Log::EVT, "MTE:: P2P media %i is %s", m_media, m_started ? "started" : "stoped");
    const bool started = m_started;
    postToTransport([started](P2PControl& t) { t.selectP2P(started); });
}

void RTFilterPlugin::syncPeerInfo() {
    if (Log::enabled(Log::EVT))
        LOGF(Log::EVT, "MTE:: new peer info for media %i [%s]", m_media, maskPeerInfo(m_peerInfo).c_str());
    const uint32_t peer = m_peerId;
    const std::string info = m_peerInfo;
    postToTransport([peer, info](P2PControl& t) { t.setP2PPeerInfo(peer, info); });
}

void RTFilterPlugin::syncICE(const std::string& candidate) {
    LOGF(Log::EVT, "MTE:: P2P ICE [%s] for media %i", candidate.c_str(), m_media);
    postToTransport([candidate](P2PControl& t) { t.addP2PICE(candidate); });
}

// The captured pointers keep the plugin and the transport alive until the task has run.
void RTFilterPlugin::any_addTransport(P2PControl* transport) {
    RefObj::Ptr<RTFilterPlugin> self(this, true);
    RefObj::Ptr<P2PControl> held(transport, true);
    boost::asio::post(VoIPEnvironment::instance().ioService(), [self, held] { self->addTransport(held.get()); });
}

void RTFilterPlugin::any_delTransport(P2PControl* transport) {
    RefObj::Ptr<RTFilterPlugin> self(this, true);
    RefObj::Ptr<P2PControl> held(transport, true);
    boost::asio::post(VoIPEnvironment::instance().ioService(), [self, held] { self->delTransport(held.get()); });
}

void RTFilterPlugin::addTransport(P2PControl* transport) {
    if (m_transport) {
        LOGF(Log::PNC, "MTE:: RTFilterPlugin replace transport %p with %p for media %i",
             static_cast<void*>(m_transport.get()), static_cast<void*>(transport), m_media);
        m_transport.reset();
    } else {
        LOGF(Log::DBG, "MTE:: RTFilterPlugin attach transport %p for media %i", static_cast<void*>(transport), m_media);
    }
    m_transport = RefObj::Ptr<P2PControl>(transport, true);
    // Brings the new transport up to date in the order the commands would have come: on, peer
    // info, candidates, then started. While P2P is off, it is only told to stop.
    syncIsOn();
    if (!m_on) return;
    syncPeerInfo();
    for (const auto& entry : m_peerCandidates) syncICE(entry.second);
    syncIsStarted();
}

void RTFilterPlugin::delTransport(P2PControl* transport) {
    // A late detach must not drop a successor: if B has replaced A, a delTransport for A is logged
    // and B stays attached.
    if (transport == m_transport.get()) {
        LOGF(Log::DBG, "MTE:: RTFilterPlugin detach transport %p from media %i", static_cast<void*>(transport),
             m_media);
        m_transport.reset();
        return;
    }
    LOGF(Log::PNC, "MTE:: RTFilterPlugin try remove transport %p but current transport %p",
         static_cast<void*>(transport), static_cast<void*>(m_transport.get()));
}

// Inserts the command number and media name after the first word: "P2P-INFO x" with number 5 on
// the audio plugin becomes "P2P-INFO 5 audio x". The text therefore needs a space after the
// command word, as all three callers provide.
void RTFilterPlugin::send(const std::shared_ptr<MediaSession>& session, const char* what, const std::string& text,
                          uint32_t) {
    const bool sent = session->sendRTCommand([&](uint32_t number) {
        // Large enough: ten digits, the longest media name and two spaces take 19 characters.
        char head[64];
        std::snprintf(head, sizeof(head), "%u %s ", number, mediaName());
        // Recorded before the text is handed back for sending, so the response cannot arrive ahead
        // of its number.
        m_pending.insert(number);
        return text.substr(0, text.find(' ') + 1) + head + text.substr(text.find(' ') + 1);
    });
    if (!sent) LOGF(Log::WRN, "MTE:: drop P2P %s, client not found for session", what);
}

// session must not be null: it is used at once to get the shared pointer that keeps it alive until
// the posted send.
void RTFilterPlugin::any_onMyInfo(MediaSession* session, const std::string& info) {
    RefObj::Ptr<RTFilterPlugin> self(this, true);
    std::shared_ptr<MediaSession> held = session->sharedMediaSession();
    boost::asio::post(VoIPEnvironment::instance().ioService(),
                      [self, held, info] { self->send(held, "my info", "P2P-INFO " + info, 0); });
}

void RTFilterPlugin::any_onMyCandidate(MediaSession* session, const std::string& candidate) {
    RefObj::Ptr<RTFilterPlugin> self(this, true);
    std::shared_ptr<MediaSession> held = session->sharedMediaSession();
    boost::asio::post(VoIPEnvironment::instance().ioService(),
                      [self, held, candidate] { self->send(held, "ICE info", "P2P-ICE " + candidate, 0); });
}

void RTFilterPlugin::any_onStateChanged(MediaSession* session, int state) {
    RefObj::Ptr<RTFilterPlugin> self(this, true);
    std::shared_ptr<MediaSession> held = session->sharedMediaSession();
    boost::asio::post(VoIPEnvironment::instance().ioService(), [self, held, state] {
        self->send(held, "state", std::string("P2P-STATUS ") + transportStateName(state), 0);
    });
}

}  // namespace vz::MTE
