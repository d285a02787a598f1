#include "Numbers.h"
#include "VoIPClientImpl.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voe/Channel.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/ip/address.hpp>

#include <cstdlib>

namespace vz {

namespace {

void* addressOf(const std::shared_ptr<VoIPSession>& session) { return static_cast<void*>(session.get()); }

template <class T>
T number(const std::string& token) {
    return detail::parseDecimal<T>(token);
}

std::shared_ptr<MediaDispatcher> dispatcherOf(const std::shared_ptr<VoIPSession>& session) {
    return OLCManager::instance()->mediaDispatcherBySession(session);
}

}  // namespace

// --- Lines ------------------------------------------------------------------------------------------------------

VoIPClientImpl::Line::Line(std::shared_ptr<VoIPSession> s) : session(std::move(s)) { reset(); }

void VoIPClientImpl::Line::reset() {
    callInfo = VoIPClient::CallInfo();
    tag.clear();
    retained = detached = current = refreshed = false;
}

VoIPClientImpl::LinePtr VoIPClientImpl::findLine(VoIPSession* sessionAddress) const {
    return findLine(sessionAddress->shared_from_this());
}

VoIPClientImpl::LinePtr VoIPClientImpl::findLine(const std::shared_ptr<VoIPSession>& lineSession) const {
    const auto it = lines.find(lineSession);
    return it == lines.end() ? nullptr : it->second;
}

VoIPClientImpl::LinePtr VoIPClientImpl::findLine(int callId) const {
    for (const auto& entry : lines)
        if (entry.second->callId == callId) return entry.second;
    return nullptr;
}

VoIPClientImpl::LinePtr VoIPClientImpl::findLineByNumber(const std::string& number, const std::string& lineTag) const {
    for (const auto& entry : lines)
        if (entry.second->callInfo.ToNumber == number && entry.second->tag == lineTag) return entry.second;
    return nullptr;
}

std::vector<int> VoIPClientImpl::retainedLineIDs() const {
    std::vector<int> ids;
    int last = -1;
    for (const auto& entry : lines) {
        const Line& line = *entry.second;
        if (!line.retained) continue;
        if (line.current)
            last = line.callId;
        else
            ids.push_back(line.callId);
    }
    if (last >= 0) ids.push_back(last);
    return ids;
}

void VoIPClientImpl::onRetainedLine(const LinePtr& line) {
    for (const auto& entry : lines) entry.second->current = entry.second->session == line->session;
}

void VoIPClientImpl::removeLine(const LinePtr& line) {
    if (lines.erase(line->session))
        LOGF(Log::FLT, "Line for session(%p) is removed", addressOf(line->session));
    else
        LOGF(Log::FLT, "Line for session(%p) isn't found", addressOf(line->session));
}

// --- Notice timer -----------------------------------------------------------------------------------------------

VoIPClientImpl::NoticeTimer::NoticeTimer(VoIPClientImpl* client) : m_client(client) {}

VoIPClientImpl::NoticeTimer::~NoticeTimer() { cancel(); }

void VoIPClientImpl::NoticeTimer::engage() {
    if (!m_timer) m_timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(VoIPService::instance()->ioService()));
    // The wait keeps the timer only weakly: a timer its client dropped has nothing left to do.
    m_timer->oneShot(kNoticeMergeMs, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->onTimeout(false);
    });
}

void VoIPClientImpl::NoticeTimer::cancel() {
    m_client = nullptr;
    if (m_timer) m_timer->stop();
}

void VoIPClientImpl::NoticeTimer::onTimeout(bool cancelled) {
    if (cancelled || !m_client) return;
    const std::shared_ptr<NoticeTimer> keep = shared_from_this();
    m_client->onNoticesTimeout(this);
    m_client = nullptr;
}

// --- Construction and sessions ----------------------------------------------------------------------------------

VoIPClientImpl::VoIPClientImpl(VoIPClient* owner, std::shared_ptr<VoIPSession> first) : client(owner) {
    setSession(std::move(first));
    session->setAttr("SESSION_ID", 0u);
    const char* secure = std::getenv("QX_SECURE_MEDIA");
    if (secure && std::string(secure) == "NO") {
        secureMedia = false;
        LOGS(Log::INF, "Unsecured RTP media by QX_SECURE_MEDIA setting");
    }
    reset();
}

VoIPClientImpl::~VoIPClientImpl() {
    reset();
    joinedParticipants.clear();
}

void VoIPClientImpl::setSession(std::shared_ptr<VoIPSession> newSession) {
    session = std::move(newSession);

    AudioEngine::Agent* audioAgent = nullptr;
    if (audioEngine) {
        audioAgent = audioEngine->agent();
        audioEngine->setAgent(nullptr);
    }
    audioEngine = std::make_shared<AudioEngine>(session);
    audioEngine->setAgent(audioAgent);

    if (screenSharingEngine) screenSharingEngine->setAgent(nullptr, 0);
    screenSharingEngine = std::make_shared<ScreenSharingEngine>(session);

    VideoEngine::Agent* videoAgent = nullptr;
    if (videoEngine) {
        videoAgent = videoEngine->agent();
        videoEngine->setAgent(nullptr);
    }
    videoEngine = std::make_shared<VideoEngine>(session);
    videoEngine->setAgent(videoAgent);
}

void VoIPClientImpl::reset() {
    if (noticeTimer) {
        noticeTimer->cancel();
        noticeTimer.reset();
    }
    pendingNotices.clear();
    pendingCommands.clear();
    heldByConference = false;
    screenRestart = false;
}

void VoIPClientImpl::notify(const SIPNotice& notice) const { SIPEngine::instance()->notify(notice); }

void VoIPClientImpl::stopScreenSharing() { screenSharingEngine->stop(); }

// --- Notice queue -----------------------------------------------------------------------------------------------

namespace {

bool isAddition(const SIPNotice& notice) {
    return notice.type() == SIPNotice::SetMedia && notice.attributeT<bool>("set_media");
}

}  // namespace

void VoIPClientImpl::sendNotice(const SIPNotice& notice) {
    if (isAddition(notice)) {
        for (SIPNotice& queued : pendingNotices) {
            if (!isAddition(queued)) continue;
            VoIPClient::MediaSet merged = queued.media();
            for (const VoIPClient::MediaInfo& m : notice.media()) {
                merged.erase(m);
                merged.insert(m);
            }
            queued.setMedia(merged);
            for (const char* name : {"audio_codec", "br_force"})
                if (notice.hasAttribute(name)) queued.setAttribute(name, notice.attribute(name));
            return;
        }
        noticeTimer = std::make_shared<NoticeTimer>(this);
        noticeTimer->engage();
    }
    if (callConnected() && !noticeTimer)
        notify(notice);
    else
        pendingNotices.push_back(notice);
}

void VoIPClientImpl::onNoticesTimeout(NoticeTimer* timer) {
    if (timer != noticeTimer.get()) return;
    noticeTimer->cancel();
    noticeTimer.reset();
    if (!callConnected()) return;
    while (!pendingNotices.empty()) {
        notify(pendingNotices.front());
        pendingNotices.pop_front();
    }
}

// --- Call and media state ---------------------------------------------------------------------------------------

void VoIPClientImpl::onCallStateChanged(const VoIPNotice& notice) {
    callState = State(notice.attributeT<int>("call_state"));
    if (notice.hasAttribute("session_id")) {
        sessionId = number<uint32_t>(notice.attribute("session_id"));
        session->setAttr("SESSION_ID", unsigned(sessionId));
    }
    if (callState == VoIPClient::ST_Terminated) {
        medias.clear();
        audioCodec = -1;
        reset();
        stopScreenSharing();
    } else if (callState == VoIPClient::ST_Active) {
        connectedMethod = notice.hasAttribute("use_gateway") ? 2 : 1;
        while (!pendingNotices.empty()) {
            notify(pendingNotices.front());
            pendingNotices.pop_front();
        }
    }
}

void VoIPClientImpl::onMediaStateChanged(const VoIPNotice& notice) {
    const auto type = MediaType(notice.attributeT<int>("media_type"));
    const auto mode = MediaMode(notice.attributeT<int>("media_mode"));
    const auto state = State(notice.attributeT<int>("media_state"));

    const bool known = medias.find(type) != medias.end();
    if (!known) {
        medias[type] = Media{type, VoIPClient::MM_SendReceive, VoIPClient::ST_Idle};
        if (type == VoIPClient::MT_ScreenSharing) screenRestart = true;
    }
    if (!known && heldByConference) {
        // Media that shows up while the conference holds the user is held at once.
        setMediaState(type, mode, state);
        setMediaState(type, mode, VoIPClient::ST_Held);
    } else if (state == VoIPClient::ST_Held) {
        // Only the conference's hold counts; the remote description's own hold is not the user's state.
        if (heldByConference) setMediaState(type, mode, VoIPClient::ST_Held);
    } else {
        if (type == VoIPClient::MT_ScreenSharing && state == VoIPClient::ST_Active)
            screenEndpoint = {boost::asio::ip::make_address(notice.attribute("endpoint_address")),
                              static_cast<unsigned short>(notice.attributeT<int>("endpoint_port"))};
        setMediaState(type, mode, state);
    }
    if (type == VoIPClient::MT_Audio && state == VoIPClient::ST_Active && notice.hasAttribute("audio_codec"))
        audioCodec = notice.attributeT<int>("audio_codec");
}

bool VoIPClientImpl::setMediaState(MediaType type, MediaMode mode, State state) {
    const auto it = medias.find(type);
    if (it == medias.end()) return false;
    Media& media = it->second;
    bool changed = true;
    if (state == media.state) {
        if (mode == media.mode) return false;
        changed = false;
    } else if (type == VoIPClient::MT_ScreenSharing && state == VoIPClient::ST_Active) {
        if (screenRestart && !session->isTestSession()) {
            screenRestart = false;
            if (!screenSharingEngine->start(sessionId, screenEndpoint, screenInternalEndpoint, screenFingerprint,
                                            screenCertName)) {
                client->delMedia({VoIPClient::MediaInfo(VoIPClient::MT_ScreenSharing, VoIPClient::MM_SendReceive, -1)});
                if (mode == media.mode) return false;
                changed = false;
            }
        }
    } else if (type == VoIPClient::MT_ScreenSharing &&
               (state == VoIPClient::ST_Held || state == VoIPClient::ST_Terminated)) {
        stopScreenSharing();
        screenRestart = true;
    }
    if (changed) media.state = state;
    media.mode = mode;
    session->propagateOnMediaStateChanged(type, mode, media.state, !changed);
    if (media.state == VoIPClient::ST_Terminated) medias.erase(it);
    return changed;
}

int VoIPClientImpl::mediaMask(const VoIPClient::MediaSet& set) {
    int mask = 0;
    for (const VoIPClient::MediaInfo& m : set) mask |= m.type;
    return mask;
}

// --- RT text ----------------------------------------------------------------------------------------------------

void VoIPClientImpl::onMessageSent(const std::string& text) {
    try {
        for (const std::string& line : split(text)) {
            const std::vector<std::string> tokens = tokenize(line);
            if (tokens.size() < 2) throw VoIPException("malformed RT request format (" + line + ")");
            const int id = number<int>(tokens[1]);
            pendingCommands.emplace_back(id, tokens[0] == "MUTE-SELF" ? line : std::string());
        }
    } catch (const std::exception& e) {
        LOGS(Log::FLT, std::string("RT parsing error: ") + e.what());
    }
}

void VoIPClientImpl::onCallMessage(const std::string& text) {
    joinedParticipants.clear();
    try {
        parseRawData(text);
    } catch (const std::exception& e) {
        LOGS(Log::FLT, std::string("RT parsing error: ") + e.what());
    }
    session->propagateOnCallMessage(text, joinedParticipants);
}

void VoIPClientImpl::onRTMessage(const std::vector<std::string>& t) {
    const std::string& kind = t[0];
    const size_t n = t.size();
    // A line shorter than the positions its handler reads carries no usable id and is ignored.
    if ((kind == "NOTIFY-JOIN" && n > 12) || (kind == "NOTIFY-SET_MEDIA" && n >= 3)) {
        const bool join = kind == "NOTIFY-JOIN";
        const auto id = number<uint32_t>(t[1]);
        const bool self = id == sessionId;
        if (join) {
            joinedParticipants.push_back(id);
            if (self) {
                if (const auto dispatcher = dispatcherOf(session)) dispatcher->serverMuteChanged(t[9] == "True");
                heldByConference = t[12] == "True";
            }
        }
        const std::map<int, bool> participantMedias = parseMedias(t[2]);
        const auto screen = participantMedias.find(VoIPClient::MT_ScreenSharing);
        SessionController::Participant participant;
        if (screen != participantMedias.end() && screen->second && findParticipant(id, participant) &&
            participant.subConferenceId == subConferenceId)
            screenSharingEngine->onBroadcasterChanged(id, subConferenceId);
        if (join && self) {
            std::vector<std::pair<MediaType, MediaMode>> known;
            for (const auto& [type, media] : medias) known.emplace_back(type, media.mode);
            for (const auto& [type, mode] : known)
                setMediaState(type, mode, heldByConference ? VoIPClient::ST_Held : VoIPClient::ST_Active);
        }
    } else if (kind == "NOTIFY-SUBCONFERENCE-ENTER" || kind == "NOTIFY-SUBCONFERENCE-LEAVE") {
        const bool enter = kind == "NOTIFY-SUBCONFERENCE-ENTER";
        if (n < (enter ? 4u : 2u)) return;
        const auto id = number<uint32_t>(t[1]);
        const uint64_t subConference = enter ? number<uint64_t>(t[3]) : 0;
        if (id == sessionId && subConference != subConferenceId) onSubConferenceChanged(subConference);
    } else if (kind == "NOTIFY-HOLD" && n == 5) {
        if (number<uint32_t>(t[4]) != sessionId) return;
        heldByConference = t[3] == "True";
        std::vector<std::pair<MediaType, MediaMode>> known;
        for (const auto& [type, media] : medias) known.emplace_back(type, media.mode);
        for (const auto& [type, mode] : known)
            setMediaState(type, mode, heldByConference ? VoIPClient::ST_Held : VoIPClient::ST_Active);
    } else if (kind == "NOTIFY-BROADCAST-START" && n == 3) {
        const auto id = number<uint32_t>(t[1]);
        SessionController::Participant participant;
        if (session->controller().participant(id, participant) && participant.subConferenceId == subConferenceId)
            screenSharingEngine->onBroadcasterChanged(id, subConferenceId);
    } else if (kind == "NOTIFY-MUTE" && n == 6) {
        if (number<uint32_t>(t[5]) != sessionId) return;
        if (const auto dispatcher = dispatcherOf(session)) dispatcher->serverMuteChanged(t[4] != "False");
    } else if (kind == "RESPONSE" && n >= 3) {
        onRTResponse(t);
    }
}

void VoIPClientImpl::onRTResponse(const std::vector<std::string>& t) {
    const int id = number<int>(t[1]);
    const int code = number<int>(t[2]);
    auto it = pendingCommands.begin();
    while (it != pendingCommands.end() && it->first != id) ++it;
    if (it == pendingCommands.end()) return;
    const std::string command = std::move(it->second);
    pendingCommands.erase(it);
    if (command.empty()) return;

    const std::vector<std::string> c = tokenize(command);
    if (c.size() != 5 || c[0] != "MUTE-SELF") return;
    if (number<uint32_t>(c[3]) != sessionId || c[4] != "novoice" || code != 0) return;
    const auto dispatcher = dispatcherOf(session);
    if (!dispatcher) return;
    const bool muted = c[2] != "False";
    if (std::getenv("QX_VOE_ENABLE_SELF_MUTE_PLAYOUT")) {
        if (const auto voice = std::dynamic_pointer_cast<VoE::Channel>(dispatcher->engine(VoIPClient::MT_Audio)))
            voice->playMutePrompt(muted);
    }
    dispatcher->serverMuteChanged(muted);
}

bool VoIPClientImpl::findParticipant(uint32_t id, SessionController::Participant& out) const {
    return session->controller().participant(id, out);
}

void VoIPClientImpl::onSubConferenceChanged(uint64_t subConference) {
    LOGF(Log::EVT, "Subconference is changed from %llu to %llu", static_cast<unsigned long long>(subConferenceId),
         static_cast<unsigned long long>(subConference));
    subConferenceId = subConference;
    uint32_t presenter = 0;
    for (const auto& [id, participant] : session->controller().allParticipants()) {
        if (participant.subConferenceId == subConference && participant.hasMedia(VoIPClient::MT_ScreenSharing, true)) {
            presenter = id;
            break;
        }
    }
    screenSharingEngine->onBroadcasterChanged(presenter, subConference);
}

}  // namespace vz
