/*
 * Keeps a screen-sharing client connected to its server and holds at most one current stream: a
 * viewer, a shared screen or a whiteboard. The setters store facts and call fixUpState(), which
 * asks planEngine() for the wanted connection and stream and then brings both into line. start()
 * arms a periodic timer; stop() clears the server and session facts and plans again. Entry points
 * that change this state check that they run on the io thread. m_current and m_currentType must
 * change together, because the type decides which class the stream pointer is cast to.
 */
#include "SSE/Engine.h"

#include "SSE/Streams.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_mte/DPConnector.h"
#include "cvn_mte/DPTransportStat.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/make_shared.hpp>

#include <unistd.h>

#include <future>
#include <mutex>
#include <stdexcept>

namespace vz::SSE {

namespace sse_engine_detail {

std::string machineHostName() {
    // gethostname() may leave a cut-off name without a terminator. The buffer is zeroed and one
    // byte is held back, so up to 63 characters always end in a zero.
    char name[64] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return shortHostName(name);
}

// A round trip through the capture thread's own calls. A thread that has ended drops the call, which breaks the
// promise and ends the wait at once; one that never ran refuses it.
void syncCaptureThread() {
    VZDesktopCaptureThread* dct = VZDesktopCaptureThread::s_globalCaptureThread.load();
    if (!dct) return;
    // The promise is shared so that the queued call can own it after this function lets go.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> reached = done->get_future();
    try {
        dct->postCall([done] { done->set_value(); });
    } catch (const std::runtime_error&) {
        return;
    }
    // Leaves the queued call as the only owner. If that call is destroyed without running, the
    // promise breaks and the wait ends; while this reference lived, it would never end.
    done.reset();
    // wait() and not get(): a broken promise counts as done here and must not throw.
    reached.wait();
}

}  // namespace sse_engine_detail

using namespace sse_engine_detail;

Engine::Engine(std::shared_ptr<VoIPSession> session)
    : Engine(std::move(session), VoIPService::instance()->ioService()) {}

Engine::Engine(std::shared_ptr<VoIPSession> session, boost::asio::io_context& io, std::function<uint64_t()> clock)
    : AClient(io), m_session(std::move(session)), m_clock(std::move(clock)) {
    LOGF(Log::DBG, "vz::SSE::Engine::Engine(%p)", static_cast<void*>(this));
    m_timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    m_stat = RefObj::Ptr<DPTransportStat>(new DPTransportStat);
}

Engine::~Engine() {
    LOGF(Log::DBG, "vz::SSE::Engine::~Engine(%p)", static_cast<void*>(this));
    // The timer callbacks hold a bare this, so the timer is stopped before anything is torn down.
    m_timer->stop();
    if (Viziano::ADPStream* stream = std::exchange(m_current, nullptr)) stream->releaseRef();
    m_stat = nullptr;
}

void Engine::setAgent(ScreenSharingEngine::Agent* agent, uint64_t conferenceId) {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (agent != m_agent) {
        LOGF(Log::DBG, "SSE:: agent changed from %p to %p, reset and sync ...", static_cast<void*>(m_agent),
             static_cast<void*>(agent));
        // The old agent is detached first, then doSync() waits on the codec and capture threads
        // before the new one is stored. Without this order those threads could still be working
        // for an agent that the caller is about to destroy.
        postAgentTo(m_current, m_currentType, nullptr);
        doSync();
    }
    m_agent = agent;
    m_conferenceId = conferenceId;
    // This reaches a stream that already exists; one created by fixUpState() below gets the agent
    // when it is made.
    postAgentTo(m_current, m_currentType, m_agent);
    fixUpState();
}

void Engine::setServerAddr(const std::string& host, uint32_t port, const std::string& internalHost,
                           uint32_t internalPort, const std::string& fingerprint, const std::string& commonName) {
    CVN_DCHECK_IO_THREAD(ioContext());
    // Repeated attributes are ignored, since going on would drop a working connection for nothing.
    if (host == m_server.host && port == m_server.port && internalHost == m_internal.host &&
        internalPort == m_internal.port && fingerprint == m_fingerprint && commonName == m_commonName) {
        LOGF(Log::DBG, "SSE: Ignore same server attributes");
        return;
    }
    LOGF(Log::DBG, "SSE: Server endpoint changed, apply new changes ...");
    // The facts given to planEngine() don't tell which server the live connection uses, so a
    // changed address has to end that connection here.
    disconnect();
    m_server = {host, port};
    m_internal = {internalHost, internalPort};
    m_fingerprint = fingerprint;
    m_commonName = commonName;
    fixUpState();
}

void Engine::setMySessionID(uint32_t sessionId) {
    CVN_DCHECK_IO_THREAD(ioContext());
    setOwnSessionId(sessionId);
    std::string name;
    // For example, session 7 on host "desk" becomes "7:desk"; if the host name can't be read, it
    // is "7:".
    Utils::strcatf(name, "%u:%s", sessionId, machineHostName().c_str());
    setNodeName(name);
    LOGF(Log::DBG, "SSE:: set my node name as [%s]", name.c_str());
    fixUpState();
}

void Engine::setBrodCaster(uint32_t broadcaster, uint64_t subConferenceId) {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (broadcaster == m_broadcaster && subConferenceId == m_subConferenceId) {
        LOGF(Log::DBG, "SSE:: brodcaster unchanged");
        return;
    }
    m_broadcaster = broadcaster;
    m_subConferenceId = subConferenceId;
    fixUpState();
}

// Unchanged values aren't filtered out: fixUpState() passes the size on to a running whiteboard
// and replaces the stream only if the plan asks for another type.
void Engine::setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) {
    CVN_DCHECK_IO_THREAD(ioContext());
    m_sourceKind = kind;
    m_boardWidth = width;
    m_boardHeight = height;
    fixUpState();
}

void Engine::start() {
    CVN_DCHECK_IO_THREAD(ioContext());
    // Must be set first, because doRestart() returns at once while the engine isn't started.
    m_started = true;
    doRestart();
}

// Agent, conference and broadcaster survive a stop, but the server address and session id don't:
// they must be set again for the next start.
void Engine::stop() {
    CVN_DCHECK_IO_THREAD(ioContext());
    m_server = {};
    m_internal = {};
    m_fingerprint.clear();
    m_commonName.clear();
    setOwnSessionId(0);
    setNodeName({});
    m_stat->reset();
    m_timer->stop();
    m_started = false;
    // Runs after the facts are cleared, so the plan sees a stopped engine without server or
    // session id.
    fixUpState();
    doSync();
}

bool Engine::setStreamProperty(unsigned propertyId, const char* data, int length) {
    CVN_DCHECK_IO_THREAD(ioContext());
    // The type also stands for a non-null m_current: resetCurrentStream() clears both, and
    // fixUpState() sets both. That is why the casts need no null check.
    if (m_currentType == kScreenHost) {
        return static_cast<VZCStream*>(m_current)->setStreamProperty(propertyId, data, length);
    }
    if (m_currentType == kWhiteboardHost) {
        return static_cast<WBHostStream*>(m_current)->setStreamProperty(propertyId, data, length);
    }
    LOGF(Log::PNC, "SSE:: can't set property for stream %i", int(m_currentType));
    return false;
}

void Engine::setCursor(const std::vector<std::pair<int, int>>& positions) {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (m_currentType != kScreenHost) {
        LOGF(Log::PNC, "SSE:: can't set cursor for stream %i", int(m_currentType));
        return;
    }
    static_cast<VZCStream*>(m_current)->setCursorPos(positions);
}

bool Engine::brodcastData(const char* data, int length) {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (m_currentType == kScreenHost) return static_cast<VZCStream*>(m_current)->sendApplicationRawData(data, length);
    if (m_currentType == kWhiteboardHost) {
        return static_cast<WBHostStream*>(m_current)->sendApplicationRawData(data, length);
    }
    LOGF(Log::PNC, "SSE:: can't brodcast data for stream %i", int(m_currentType));
    return false;
}

void Engine::suspendCapture() {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (m_currentType != kScreenHost) {
        LOGF(Log::PNC, "SSE:: can't suspend capture for stream %i", int(m_currentType));
        return;
    }
    LOGF(Log::DBG, "SSE:: STOP capture for VizianoCapture stream %p", static_cast<void*>(m_current));
    // Only the capture stops. The stream and its type stay, so resumeCapture() can start the same
    // stream again.
    static_cast<VZCStream*>(m_current)->stopCapture();
}

void Engine::resumeCapture() {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (m_currentType != kScreenHost) {
        LOGF(Log::PNC, "SSE:: can't resume capture for stream %i", int(m_currentType));
        return;
    }
    LOGF(Log::DBG, "SSE:: START capture for VizianoCapture stream %p", static_cast<void*>(m_current));
    static_cast<VZCStream*>(m_current)->startCapture();
}

void Engine::requestPainter(unsigned painterId) {
    CVN_DCHECK_IO_THREAD(ioContext());
    // Any kind of stream will do here, as the request goes through the common base class.
    if (m_currentType == kNoStream) {
        LOGF(Log::PNC, "SSE:: can't request painter from stream %i", int(m_currentType));
        return;
    }
    m_current->post_requestPainter(painterId);
}

void Engine::configureDPSession(DP::SessionImpl* session) {
    // An empty clock leaves the session with the one it already has.
    if (m_clock) session->setClock(m_clock);
}

// The stream's name is the broadcaster's id in decimal, so "42" gives 42.
// createOrGetParticipantStream() searches by the same form. The viewer made here doesn't become
// the current stream by itself.
Viziano::ADPStream* Engine::createParticipantStream(DP::VZStream* stream, unsigned) {
    const std::string name = stream->name();
    const uint32_t broadcaster = Utils::EString(name).parseUnsigned();
    auto* viewer = new ParticipantStream(this, name.c_str(), broadcaster, m_clock);
    viewer->attachVZStream(stream);
    return viewer;
}

void Engine::onDataFrom(unsigned sender, const char* data, unsigned length) {
    // The current stream takes the data whoever the sender is; the base class gets it only when
    // there is no stream.
    if (m_current) {
        m_current->post_onDataFrom(sender, data, length);
        return;
    }
    AClient::onDataFrom(sender, data, length);
}

uint32_t Engine::getLocalIp(ASIO::IOStream* stream) {
    LOGF(Log::DBG, "SSE::Engine::getLocalIp() ...");
    auto* connection = stream ? dynamic_cast<ASIO::Connection*>(stream->llIOStream()) : nullptr;
    // Zero means "no IPv4 address": there is no stream, it isn't an ASIO connection, or it runs
    // over IPv6.
    if (!connection || connection->isIPv6()) return 0;
    return connection->localIp4();
}

boost::shared_ptr<ASIO::IOStream> Engine::createConnection(const std::string& host, uint32_t port,
                                                           const std::string& fingerprint, const std::string& tlsName,
                                                           uint32_t timeoutSec, uint32_t kind,
                                                           boost::asio::io_context& io,
                                                           Protocols::IProtocol* protocol) {
    LOGF(Log::DBG, "SSE::Engine::createConnection(%s, %u, '%s', %u, %u) ...", host.c_str(), port, fingerprint.c_str(),
         timeoutSec, kind);
    // Both stay empty without a session. Otherwise they are copied, so the lock isn't held while
    // the connection is planned and opened.
    std::string gatewayUrl;
    std::string ipv6;
    if (m_session) {
        const RefObj::Ptr<SBCInfo>& sbc = m_session->sbcInfo();
        {
            Utils::LockGuard lock(sbc->lock);
            gatewayUrl = sbc->gatewayUrl;
        }
        Utils::LockGuard lock(sbc->lock);
        ipv6 = sbc->nat64Prefix;
    }
    // planConnection() chooses one of three ways: refuse, connect directly, or go through a
    // DPConnector, which also gets the internal address, the gateway and the NAT64 prefix.
    const ConnectionPlan plan = planConnection(
        kind, fingerprint, tlsName, {m_internal.host, m_internal.port, m_fingerprint, m_commonName}, gatewayUrl);
    if (plan.way == ConnectionPlan::kRefused) {
        LOGF(Log::WRN, "SSE::Engine refuse connection to system proxy %s:%u, its gateway is no host name", host.c_str(),
             port);
        // The caller gets a null connection and has to cope with it.
        return {};
    }
    if (plan.way == ConnectionPlan::kPlain) {
        auto connection = boost::make_shared<ASIO::ClientConnection>(io, protocol, "ClientConnection");
        connection->connect(host, int(port), timeoutSec);
        return connection;
    }
    if (kind == 2 && !tlsName.empty()) LOGF(Log::DBG, "Found Client Gateway for system proxy [%s]", tlsName.c_str());
    boost::shared_ptr<DPConnector> connector(new DPConnector(io, protocol, m_stat.get(), session(), kind));
    connector->connect(host, port, timeoutSec, plan.internalHost, plan.internalPort, plan.fingerprint, plan.commonName,
                       plan.gatewayUrl, ipv6);
    return connector;
}

void Engine::doSync() {
    // Either thread may be absent, and its wait is then skipped.
    if (VZCodecThread* codec = VZCodecThread::s_instance) codec->doSync();
    syncCaptureThread();
}

// Can be called after any change, however small: when the plan matches what is already running, it
// only logs and passes the size to a whiteboard. The connection is settled first, then the stream.
void Engine::fixUpState() {
    EngineFacts facts;
    facts.conferenceId = m_conferenceId;
    facts.subConferenceId = m_subConferenceId;
    facts.hasAgent = m_agent != nullptr;
    facts.ownSessionId = ownSessionId();
    facts.broadcaster = m_broadcaster;
    facts.serverHost = m_server.host;
    facts.serverPort = m_server.port;
    facts.started = m_started;
    facts.sourceKind = m_sourceKind;
    facts.clientActive = isActive();
    facts.clientConference = conferenceName();
    const EnginePlan plan = planEngine(facts);

    switch (plan.client) {
        case EnginePlan::kTearDown:
            // The stream goes before the connection, so the agent hears of the stop even when the
            // client is already inactive.
            resetCurrentStream();
            if (isActive()) {
                disconnect();
            } else {
                LOGF(Log::DBG,
                     "SSE: client already inactive (conf: %llu, agent: %p, csid: %u, bsid: %u, addr: %s:%u, on: %i)",
                     static_cast<unsigned long long>(m_conferenceId), static_cast<void*>(m_agent), ownSessionId(),
                     m_broadcaster, m_server.host.c_str(), m_server.port, int(m_started));
            }
            return;
        case EnginePlan::kConnect:
            // As with kKeep, control goes on to the stream part below.
            connect(m_server.host, m_server.port, plan.conferenceName);
            break;
        case EnginePlan::kKeep:
            LOGF(Log::DBG, "SSE: client already active for [%s]", plan.conferenceName.c_str());
            break;
        case EnginePlan::kReconnect:
            LOGF(Log::EVT, "SSE:: conference changed from [%s] to [%s], reconnect to DP server",
                 conferenceName().c_str(), plan.conferenceName.c_str());
            resetCurrentStream();
            disconnect();
            // The new connection is left to doRestart(), which plans again after the delay. It
            // also arms the periodic tick anew, since this one-shot uses the same timer.
            m_timer->oneShot(kRestartMs, [this] { doRestart(); });
            break;
    }

    const uint32_t wanted = plan.streamType;
    // resetCurrentStream() leaves m_current null, and that is what leads to a new stream further
    // down.
    if (m_current && m_currentType != wanted) {
        LOGF(Log::DBG, "SSE:: need change current stream type from %i to %i", int(m_currentType), int(wanted));
        resetCurrentStream();
    } else if (m_current && m_currentType == kViewer &&
               static_cast<ParticipantStream*>(m_current)->broadcaster() != m_broadcaster) {
        LOGF(Log::DBG, "SSE:: need change current stream, brodcaster changed from %u to %i",
             static_cast<ParticipantStream*>(m_current)->broadcaster(), int(m_broadcaster));
        // A viewer is bound to the broadcaster it was made for. Going from 5 to 8 keeps the type
        // kViewer but still needs another stream.
        resetCurrentStream();
    } else if (!m_current) {
        LOGF(Log::DBG, "SSE:: need create stream type %i", int(wanted));
    }

    if (m_current) {
        LOGF(Log::DBG, "SSE:: stream exists");
        if (m_currentType == kWhiteboardHost) {
            // A running whiteboard takes a new size in place, without being made again.
            static_cast<WBHostStream*>(m_current)->syncWBSize(m_boardWidth, m_boardHeight);
        }
        return;
    }

    m_currentType = wanted;
    if (wanted == kViewer) {
        m_current = createOrGetParticipantStream(m_broadcaster);
        LOGF(Log::DBG, "SSE:: select participant stream %p as current", static_cast<void*>(m_current));
    } else if (wanted == kScreenHost) {
        auto* stream = new VZCStream(this, m_broadcaster, m_clock);
        // Stored before startStream(), so onDataFrom() already finds a current stream if data
        // comes in while it starts.
        m_current = stream;
        startStream(stream);
        LOGF(Log::DBG, "SSE:: START capture for VizianoCapture stream %p", static_cast<void*>(stream));
        stream->startCapture();
        stream->postAgent(m_agent);
    } else {
        // Every type other than viewer and screen host ends up here, so a plan that goes on to the
        // stream part must name one of the three real types.
        auto* stream = new WBHostStream(this, m_broadcaster, int(m_boardWidth), int(m_boardHeight), m_clock);
        m_current = stream;
        startStream(stream);
        stream->postAgent(m_agent);
    }
}

void Engine::doRestart() {
    // A delayed restart must not bring a stopped engine back to life.
    if (!m_started) return;
    // The tick is armed before planning because fixUpState() may replace it with the reconnect
    // one-shot; the other order would overwrite that delay.
    m_timer->start(kEngineTickMs, [this] { onTimer(); });
    fixUpState();
}

// A viewer is asked to refresh its image and a shared screen logs its statistics; with a
// whiteboard or no stream the tick does nothing.
void Engine::onTimer() {
    if (m_currentType == kViewer) {
        static_cast<ParticipantStream*>(m_current)->postImageRefresh();
    } else if (m_currentType == kScreenHost) {
        static_cast<VZCStream*>(m_current)->writeStatsInLog();
    }
}

// Detaches the current stream in a fixed order: stop the capture, tell the agent, take the agent
// away, clear the members, release the reference. Does nothing when there is no stream.
void Engine::resetCurrentStream() {
    if (!m_current) return;
    LOGF(Log::DBG, "SSE:: reset current stream %p (%i), rc: %i", static_cast<void*>(m_current), int(m_currentType),
         int(m_current->refCount()));
    if (m_currentType == kScreenHost) {
        LOGF(Log::DBG, "SSE:: STOP capture for VizianoCapture stream %p", static_cast<void*>(m_current));
        static_cast<VZCStream*>(m_current)->stopCapture();
    }
    // The agent hears of the stop now, before a stream that follows is made: that one reports its start and painter
    // from its own thread, and a stop still queued on this stream's thread (the capture thread's, for a shared
    // screen) would undo them.
    if (m_agent) m_agent->onVZStreamStopped(m_current->ownSessionId());
    // The final false keeps the stream from reporting the stop a second time, as the agent has
    // just been told directly.
    postAgentTo(m_current, m_currentType, nullptr, false);
    // Both members are cleared before the release, so code that runs while the stream is destroyed
    // no longer finds it as current.
    Viziano::ADPStream* stream = std::exchange(m_current, nullptr);
    m_currentType = kNoStream;
    stream->releaseRef();
}

// The caller receives one reference, which resetCurrentStream() later gives back. A stream that
// was found needs addRef() for this, while a new one brings the reference it was created with.
Viziano::ADPStream* Engine::createOrGetParticipantStream(uint32_t broadcaster) {
    std::string name;
    Utils::strcatf(name, "%u", broadcaster);
    // Null covers two cases: no stream has this name, or the one that has it isn't a viewer.
    ParticipantStream* stream = dynamic_cast<ParticipantStream*>(searchStreamByName(name));
    if (stream) {
        LOGF(Log::DBG, "SSE:: found old stream %p", static_cast<void*>(stream));
        stream->addRef();
    } else {
        stream = new ParticipantStream(this, name.c_str(), broadcaster, m_clock);
        // A viewer asks the server for nothing: it waits for the presenter's data stream to be announced.
        startStream(stream);
    }
    stream->postAgent(m_agent);
    return stream;
}

// The type must be the one the stream was created as, since it alone selects the cast. A null
// stream or kNoStream posts nothing, so callers needn't check whether a stream exists.
void Engine::postAgentTo(Viziano::ADPStream* stream, uint32_t type, ScreenSharingEngine::Agent* agent, bool tellStop) {
    if (!stream) return;
    switch (type) {
        case kScreenHost:
            static_cast<VZCStream*>(stream)->postAgent(agent, tellStop);
            break;
        case kViewer:
            static_cast<ParticipantStream*>(stream)->postAgent(agent, tellStop);
            break;
        case kWhiteboardHost:
            static_cast<WBHostStream*>(stream)->postAgent(agent, tellStop);
            break;
        default:
            break;
    }
}

}  // namespace vz::SSE
