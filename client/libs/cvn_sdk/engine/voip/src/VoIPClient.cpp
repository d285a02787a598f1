/*
 * Drives a client's calls by turning requests into SIPNotice objects and sorting the reports that
 * come back by session and call id. Methods share the state in VoIPClientImpl: the current
 * session, the active call id, the notices still pending and the lines that remember retained
 * calls. Retaining a call takes two steps: retainCall marks the line and sends a hang-up, and the
 * later ST_Terminated report moves the client to another session. A startCall with the same number
 * and tag then finds that line and resumes it under its old call id.
 */
#include "cvn_voip/VoIPClient.h"

#include "Numbers.h"
#include "VoIPClientImpl.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace vz {

namespace {

// Escapes the value but not the key, so keys must be plain literals. Pass first = true for the
// opening member, which is the one that takes no leading comma.
void addString(std::string& out, const char* key, const std::string& value, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":\"");
    JSON::appendEscapeString(out, value);
    out.push_back('"');
}

// Writes the comma unconditionally, so it can't produce the first member of an object. The number
// goes out unquoted because readUnsigned accepts nothing but ET_NUMBER.
void addUnsigned(std::string& out, const char* key, uint32_t value) {
    out.append(",\"");
    out.append(key);
    out.append("\":");
    out.append(detail::toDecimal(value));
}

// A missing member and one of another type both read as an empty string, so callers can't tell
// them from a member that is really empty.
std::string readString(const JSON::Object& object, const char* key) {
    const JSON::Value* value = object.value(key);
    return value && value->type() == JSON::ET_STRING ? value->text() : std::string();
}

// Returns 0 when the member is absent, isn't a number, or has text that parseDecimal rejects by
// throwing. Bad input therefore never escapes as an exception from the parse step.
uint32_t readUnsigned(const JSON::Object& object, const char* key) {
    const JSON::Value* value = object.value(key);
    if (!value || value->type() != JSON::ET_NUMBER) return 0;
    try {
        return detail::parseDecimal<uint32_t>(value->text());
    } catch (const std::exception&) {
        return 0;
    }
}

// Probes with -1 in place of a codec, which relies on the set treating entries of one media type
// as equal. addMedia depends on the same rule when it reads the codec of the entry it finds.
bool mediaSetHas(const VoIPClient::MediaSet& medias, VoIPClient::MediaType type) {
    return medias.count(VoIPClient::MediaInfo(type, -1)) != 0;
}

}  // namespace

// LogNumber isn't written, so the substitute number used for logging doesn't travel in the "info"
// attribute that startCall builds from this text.
std::string VoIPClient::CallInfo::serialize() const {
    std::string out = "{";
    addString(out, "SbcUrl", SbcUrl, true);
    addString(out, "ToNumber", ToNumber);
    addString(out, "UserName", UserName);
    addString(out, "UserEmail", UserEmail);
    addString(out, "UserNumber", UserNumber);
    addString(out, "UserToken", UserToken);
    addUnsigned(out, "ChatMode", ChatMode);
    addUnsigned(out, "SessionId", SessionId);
    addUnsigned(out, "SessionKey", SessionKey);
    out.push_back('}');
    return out;
}

// Overwrites the nine serialized fields whether or not the text has them: an absent member resets
// its field to empty or 0 rather than keeping the old value. LogNumber is left as it was.
void VoIPClient::CallInfo::deserialize(const std::string& json) {
    JSON::Object object;
    object.parse(Utils::EString(json));
    SbcUrl = readString(object, "SbcUrl");
    ToNumber = readString(object, "ToNumber");
    UserName = readString(object, "UserName");
    UserEmail = readString(object, "UserEmail");
    UserNumber = readString(object, "UserNumber");
    UserToken = readString(object, "UserToken");
    ChatMode = readUnsigned(object, "ChatMode");
    SessionId = readUnsigned(object, "SessionId");
    SessionKey = readUnsigned(object, "SessionKey");
}

// Appends to out without clearing it, so a caller can write several messages into one buffer but
// has to add the separators itself.
void VoIPClient::ChatMessage::serializeTo(std::string& out) const {
    out.push_back('{');
    addString(out, "from", from, true);
    addString(out, "to", to);
    addString(out, "text", text);
    addString(out, "meta", meta);
    out.push_back('}');
}

void VoIPClient::ChatMessage::deserialize(const std::string& json) {
    JSON::Object object;
    object.parse(Utils::EString(json));
    from = readString(object, "from");
    to = readString(object, "to");
    text = readString(object, "text");
    meta = readString(object, "meta");
}

// The session is registered while m_impl is still null, so nothing reached from the registration
// may call a method that uses m_impl.
VoIPClient::VoIPClient() {
    std::shared_ptr<VoIPSession> first = OLCManager::instance()->registerClientSession(this);
    m_impl = std::make_unique<VoIPClientImpl>(this, std::move(first));
    LOGF(Log::EVT, " VoIPClient::VoIPClient - %p", static_cast<void*>(this));
}

// Unregisters while m_impl still exists, so a call arriving from the registry in the meantime
// finds its state intact. The exception is caught because one leaving a destructor would end the
// program.
VoIPClient::~VoIPClient() {
    try {
        OLCManager::instance()->unregisterClientSession(this, nullptr);
    } catch (const std::exception& e) {
        // The registry was cleaned up before the client went away.
        LOGS(Log::WRN, std::string("VoIPClient: ") + e.what());
    }
    m_impl.reset();
    LOGF(Log::EVT, " VoIPClient::~VoIPClient - %p", static_cast<void*>(this));
}

// The default drops the call id and forwards to onCallHungUp. An override that wants the id
// replaces that forwarding and has to call onCallHungUp itself if it is still needed.
void VoIPClient::onCallHungUpWithId(ErrorCode code, int) { onCallHungUp(code); }
void VoIPClient::onCallMuted(ErrorCode) {}
void VoIPClient::onCallHeld(ErrorCode) {}
void VoIPClient::onDTMFSent(ErrorCode) {}
void VoIPClient::onMessageSent(ErrorCode) {}
void VoIPClient::onChatMessageSent(ErrorCode) {}
void VoIPClient::onRetainedCallStateChanged(State, int) {}
void VoIPClient::onCallMessage(const std::string&) {}
void VoIPClient::onChatMessage(const ChatMessage&) {}
void VoIPClient::onBroadcastStateChanged(MediaType, bool, bool) {}

namespace {

void* addressOf(const std::shared_ptr<VoIPSession>& session) { return static_cast<void*>(session.get()); }

// Stores 1 or 0 as a number. startCall later compares such attributes with the text "0" to tell a
// removal or a released hold from a request.
void setFlag(SIPNotice& notice, const char* name, bool value) { notice.setAttribute(name, value ? 1 : 0); }

// True while the active call designates a retained line: requests on it are refused.
bool activeCallRetained(const VoIPClientImpl& d) {
    // retainCall leaves activeCallId alone, so after a retain this keeps finding the retained line
    // until startCall sets a new id or the line is removed. No line for the id counts as not
    // retained.
    const VoIPClientImpl::LinePtr line = d.findLine(d.activeCallId);
    return line && line->retained;
}

// Throws VoIPException instead of returning a result, so callers run it before they change state
// or build a notice.
void refuseWhileRetained(const VoIPClientImpl& d, const char* text) {
    if (activeCallRetained(d)) throw VoIPException(text);
}

void setPrompts(SIPNotice& notice, const AudioEngine& audio) {
    setFlag(notice, "welcome_prompt", audio.welcomePromptEnabled());
    setFlag(notice, "all_prompts", audio.allPromptsEnabled());
}

}  // namespace

// Keeps the stored URL ending in '/': "sbc" is stored as "sbc/", while "sbc/" stays as it is. An
// empty URL stays empty, and the test for it must come first because back() on an empty string is
// undefined.
void VoIPClient::setSBCURL(const std::string& url) {
    m_impl->sbcUrl = url;
    if (!url.empty() && url.back() != '/') {
        m_impl->sbcUrl.push_back('/');
        LOGF(Log::EVT, "Append '/' to SBC URL [%s]", url.c_str());
    }
}

void VoIPClient::setCallingNumber(const std::string& number) { m_impl->callingNumber = number; }

void VoIPClient::setCallingName(const std::string& name) { m_impl->callingName = name; }

// Starts a new call or, when a line matches both number and tag, resumes the retained one. Returns
// the call id that hangUpCall and retainCall expect. info is taken by value so the defaults can be
// filled in without touching the caller's object.
int VoIPClient::startCall(CallInfo info, const std::string& tag) {
    VoIPClientImpl& d = *m_impl;
    // Client-wide settings replace empty fields only; values the caller supplied win.
    if (info.SbcUrl.empty()) info.SbcUrl = d.sbcUrl;
    if (info.UserName.empty()) info.UserName = d.callingName;
    if (info.UserEmail.empty()) info.UserEmail = d.callingNumber;
    // LogNumber, when set, is logged in place of the number really dialled.
    const std::string& shown = info.LogNumber.empty() ? info.ToNumber : info.LogNumber;
    LOGF(Log::EVT, "Starting call(%s);tag=%s ...", shown.c_str(), tag.c_str());

    int callId = -1;
    const VoIPClientImpl::LinePtr line = d.findLineByNumber(info.ToNumber, tag);
    const bool resume = line != nullptr;
    if (resume) {
        LOGF(Log::EVT, "Using existing line session(%p)", addressOf(line->session));
        // The id is read before line->reset(), so resuming doesn't depend on what the reset
        // clears.
        callId = line->callId;
        line->reset();
        // If the hang-up of the retain hasn't been reported yet, the line's session is still the
        // current one and no switch is needed. Otherwise the session being left is marked retained
        // before setSession replaces it.
        if (line->session != d.session) {
            LOGF(Log::EVT, "Switching to session(%p)", addressOf(line->session));
            d.session->retain(true);
            d.setSession(line->session);
        }
    } else if (const VoIPClientImpl::LinePtr stale = d.findLine(d.session)) {
        LOGF(Log::EVT, "Session(%p) already has a line, need to remove it", addressOf(d.session));
        // A line left on this session would make the handlers, which look lines up by session,
        // take the new call's reports for those of the old one.
        d.removeLine(stale);
    }
    // A resumed call keeps its id and doesn't advance the counter. With nextCallId at 5, resuming
    // call 3 returns 3, and the next fresh call gets 5.
    if (callId < 0) callId = d.nextCallId++;
    LOGF(Log::EVT, "Call got call_id=%d", callId);
    // Must follow the switch above, so that the mark is cleared on the session that will carry the
    // call.
    d.session->retain(false);

    // A resumed session is sent a media change rather than a new start; "retained_start" below
    // sets it apart from an ordinary SetMedia.
    SIPNotice notice(resume ? SIPNotice::SetMedia : SIPNotice::StartCall, d.session);
    notice.setAttribute("info", info.serialize());
    notice.setAttribute("call_id", callId);
    // Set before the notice goes out: state reports that carry a call_id are matched against
    // activeCallId, and one for this call would otherwise be treated as an earlier call's.
    d.activeCallId = callId;
    d.callInfo = info;
    d.tag = tag;

    // Media changes and a hold asked for before the call starts travel with the start itself.
    MediaSet medias;
    // Replays the queued requests in order, so later ones override earlier ones: add audio, add
    // video, remove video leaves audio alone. Notices of other types stay queued.
    for (auto it = d.pendingNotices.begin(); it != d.pendingNotices.end();) {
        if (it->type() == SIPNotice::SetMedia) {
            if (it->attribute("set_media") != "0") {
                if (mediaSetHas(it->media(), MT_Audio) && it->hasAttribute("audio_codec"))
                    notice.setAttribute("audio_codec", it->attribute("audio_codec"));
                for (const MediaInfo& m : it->media()) {
                    // insert keeps an equal entry that is already there, so the old one is erased
                    // first to let the later request's codec and mode take effect.
                    medias.erase(m);
                    medias.insert(m);
                }
            } else {
                for (const MediaInfo& m : it->media()) medias.erase(m);
            }
            if (it->hasAttribute("br_force")) notice.setAttribute("br_force", it->attribute("br_force"));
            // erase returns the following iterator, which is why the loop header has no increment.
            it = d.pendingNotices.erase(it);
        } else if (it->type() == SIPNotice::Hold) {
            if (it->attribute("enable") != "0") notice.setAttribute("hold", 1);
            it = d.pendingNotices.erase(it);
        } else {
            ++it;
        }
    }
    notice.setMedia(medias);

    setFlag(notice, "secure_media", d.secureMedia);
    notice.setAttribute("set_media", 1);
    setPrompts(notice, *d.audioEngine);
    if (resume) notice.setAttribute("retained_start", 1);
    d.notify(notice);
    return callId;
}

// Shortcut for joining by session id and key. ChatMode becomes 3 with chat and 1 without; the
// fields left empty get their defaults in startCall.
int VoIPClient::startCall2(const std::string& number, unsigned sessionId, unsigned sessionKey, bool chat,
                           const std::string& tag) {
    CallInfo info;
    info.ToNumber = number;
    info.SessionId = sessionId;
    info.SessionKey = sessionKey;
    info.ChatMode = chat ? 3 : 1;
    return startCall(std::move(info), tag);
}

void VoIPClient::addMedia(const MediaSet& medias) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip adding media request: call is retained");
    SIPNotice notice(SIPNotice::SetMedia, d.session);
    notice.setAttribute("set_media", 1);
    notice.setMedia(medias);
    const auto audio = medias.find(MediaInfo(MT_Audio, -1));
    if (audio != medias.end()) {
        // A client codec of 0 or more overrides the one in the set: with audioCodec 8 and an entry
        // of 0, 8 is sent; with audioCodec -1, the entry's 0 is sent.
        notice.setAttribute("audio_codec", d.audioCodec >= 0 ? d.audioCodec : audio->codec);
        setPrompts(notice, *d.audioEngine);
    }
    d.sendNotice(notice);
}

void VoIPClient::delMedia(const MediaSet& medias) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip removing media request: call is retained");
    // Sharing is stopped locally before the removal is requested, and the restart flag is cleared
    // ahead of the stop, in the same order as in retainCall.
    if (VoIPClientImpl::mediaMask(medias) & MT_ScreenSharing) {
        d.screenRestart = false;
        d.stopScreenSharing();
    }
    SIPNotice notice(SIPNotice::SetMedia, d.session);
    notice.setAttribute("set_media", 0);
    notice.setMedia(medias);
    d.sendNotice(notice);
}

void VoIPClient::enableBroadcasting(MediaType media, bool enable, bool presenter, bool force) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip broadcast changing request: call is retained");
    if (media != MT_ScreenSharing && media != MT_Video) throw VoIPException("Wrong media type to enable broadcasting");
    // The condition groups as (!enable || presenter). Enabling as a viewer gives MM_ReceiveOnly,
    // enabling as a presenter gives MM_SendReceive, and disabling gives MM_SendReceive whatever
    // presenter says.
    const MediaMode mode = !enable || presenter ? MM_SendReceive : MM_ReceiveOnly;
    LOGF(Log::EVT, "Enabling broadcasting: media=%d, enable=%d, presenter=%d, force=%d", int(media), int(enable),
         int(presenter), int(force));
    SIPNotice notice(SIPNotice::SetMedia, d.session);
    notice.setMedia({MediaInfo(media, mode, -1)});
    setFlag(notice, "set_media", enable);
    setFlag(notice, "br_force", force);
    d.sendNotice(notice);
}

// Acts directly on the session's media dispatcher and sends no notice. The outcome is reported
// through callMuted, so having no dispatcher yields EC_Failed rather than an exception or a queued
// request.
void VoIPClient::muteCall(bool mute) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip mute request: call is retained");
    if (const auto dispatcher = OLCManager::instance()->mediaDispatcherBySession(d.session)) {
        dispatcher->muteAudioEngine(mute);
        d.session->callMuted(EC_Success);
    } else {
        d.session->callMuted(EC_Failed);
    }
}

void VoIPClient::holdCall(bool hold) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip hold request: call is retained");
    // A hold still pending when startCall runs isn't sent by itself; it becomes the "hold"
    // attribute of the start notice.
    SIPNotice notice(SIPNotice::Hold, d.session);
    setFlag(notice, "enable", hold);
    d.sendNotice(notice);
}

void VoIPClient::sendDTMF(const std::string& digits) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip DTMF sending request: call is retained");
    SIPNotice notice(SIPNotice::DTMF, d.session);
    notice.setAttribute("dtmf", digits);
    d.sendNotice(notice);
}

// Applies the client's own mute lines locally, then sends the text whole, including lines meant
// for other sessions. A malformed number throws before the notice is built, so nothing is sent
// either.
void VoIPClient::sendMessage(const std::string& text) {
    VoIPClientImpl& d = *m_impl;
    refuseWhileRetained(d, "Skip message sending request: call is retained");
    // Every own MUTE-SELF line is read before any of them acts, so a malformed one leaves everything untouched.
    std::vector<std::pair<uint32_t, bool>> selfMutes;
    for (const std::string& line : RTParser::split(text)) {
        // A mute line has exactly four tokens, with the flag third and the session id fourth. A
        // flag of "False" and an id of 17 give (17, false); any other flag text counts as muted.
        const std::vector<std::string> tokens = RTParser::tokenize(line);
        if (tokens.size() == 4 && tokens[0] == "MUTE-SELF")
            selfMutes.emplace_back(detail::parseDecimal<uint32_t>(tokens[3]), tokens[2] != "False");
    }
    // Several lines for this session are applied in text order, so the last one decides.
    for (const auto& [sessionId, muted] : selfMutes) {
        if (sessionId != d.sessionId) continue;
        if (const auto dispatcher = OLCManager::instance()->mediaDispatcherBySession(d.session))
            dispatcher->serverMuteChanged(muted);
    }
    SIPNotice notice(SIPNotice::Message, d.session);
    notice.setAttribute("msg", text);
    d.sendNotice(notice);
    d.onMessageSent(text);
}

// fetch_add returns the value before the increment, so 1 is added to get the new one: a counter at
// 0 yields 1. The counter belongs to the session, so numbering follows the current session when it
// changes.
int VoIPClient::nextRTCommandId() { return static_cast<int>(m_impl->session->rtCommandCounter.fetch_add(1) + 1); }

// Throws for a call that isn't active. Marks the line as retained and asks for a hang-up, but
// leaves the session and activeCallId in place; onCallStateChangedHandler changes session once the
// termination is reported.
void VoIPClient::retainCall(int callId) {
    VoIPClientImpl& d = *m_impl;
    LOGF(Log::EVT, "Retaining call with call_id=%d", callId);
    if (callId != d.activeCallId) throw VoIPException("Only active call can be retained");
    VoIPClientImpl::LinePtr line = d.findLine(callId);
    if (line) {
        LOGF(Log::EVT, "Using existing line for session(%p)", addressOf(line->session));
        line->reset();
    } else {
        line = std::make_shared<VoIPClientImpl::Line>(d.session);
        d.lines[d.session] = line;
        LOGF(Log::EVT, "Created retain line for session(%p)", addressOf(d.session));
    }
    // Copies what a later resume needs, since startCall overwrites the client's own call info and
    // tag with those of the next call.
    line->callId = d.activeCallId;
    line->callInfo = d.callInfo;
    line->tag = d.tag;
    line->retained = true;
    // False means the session is still the current one. The termination handler tests this to know
    // that the switch is still to be made.
    line->detached = false;
    d.onRetainedLine(line);

    d.videoEngine->setCaptureDevice(ViE::Device(), ViE::DevCapability());
    d.videoEngine->update();
    d.screenRestart = false;
    d.stopScreenSharing();

    LOGF(Log::EVT, "Clearing %zu pending notices", d.pendingNotices.size());
    // Requests left in the queue would be folded into the next startCall and so reach a different
    // call. The timer goes with them.
    d.pendingNotices.clear();
    if (d.noticeTimer) {
        d.noticeTimer->cancel();
        d.noticeTimer.reset();
    }
    SIPNotice notice(SIPNotice::HangUp, d.session);
    notice.setAttribute("retain", 1);
    d.notify(notice);
}

std::vector<int> VoIPClient::retainedCallIDs() const { return m_impl->retainedLineIDs(); }

// A negative id means the active call. An unknown id is logged and ignored, not thrown. A call
// just retained whose session is still current goes through the first branch; once the client has
// moved on, the second branch addresses the line's own session.
void VoIPClient::hangUpCall(int callId) {
    VoIPClientImpl& d = *m_impl;
    if (callId < 0) callId = d.activeCallId;
    const VoIPClientImpl::LinePtr line = d.findLine(callId);
    // Right after a retain the active id still names the retained call, whose session is no longer current.
    const bool retainedElsewhere = line && line->retained && line->session != d.session;
    // The hang-up names its call: its report may reach the owner after the next call has begun on this session.
    if (callId == d.activeCallId && !retainedElsewhere) {
        LOGF(Log::EVT, "Terminating active call for session(%p) with call_id=%d", addressOf(d.session), callId);
        SIPNotice notice(SIPNotice::HangUp, d.session);
        notice.setAttribute("call_id", callId);
        d.notify(notice);
    } else if (line) {
        LOGF(Log::EVT, "Terminating retained call for session(%p) with call_id=%d", addressOf(line->session), callId);
        SIPNotice notice(SIPNotice::HangUp, line->session);
        notice.setAttribute("call_id", callId);
        d.notify(notice);
    } else {
        LOGF(Log::FLT, "Retained call with call_id=%d isn't found to be terminated", callId);
    }
}

unsigned VoIPClient::sessionID() const { return m_impl->sessionId; }

int VoIPClient::callConnectedMethod() const { return m_impl->connectedMethod; }

// The engine stays owned by m_impl, so the raw pointer must not be deleted or used after the
// client is destroyed. The same goes for the two getters below.
AudioEngine* VoIPClient::audioEngine() const { return m_impl->audioEngine.get(); }

VideoEngine* VoIPClient::videoEngine() const { return m_impl->videoEngine.get(); }

ScreenSharingEngine* VoIPClient::screenSharingEngine() const { return m_impl->screenSharingEngine.get(); }

// Retaining or resuming a call can replace the current session, so a stored result may stop being
// the client's session.
std::shared_ptr<VoIPSession> VoIPClient::session() const { return m_impl->session; }

void VoIPClient::onCallStartedHandler(ErrorCode code) { onCallStarted(code); }

void VoIPClient::onCallHeldHandler(ErrorCode code, bool) { onCallHeld(code); }

// Sorts a state report in three steps: a detached retained line handles its own, a report from
// another session is dropped, and the rest is checked by call id before it moves the active call.
void VoIPClient::onCallStateChangedHandler(const VoIPNotice& notice, VoIPSession* reporting) {
    VoIPClientImpl& d = *m_impl;
    const VoIPClientImpl::LinePtr line = d.findLine(reporting);
    if (line && line->retained && line->detached) {
        const auto state = State(notice.attributeT<int>("call_state"));
        LOGF(Log::EVT, "Retained line(call_id=%d) state is changed to %d", line->callId, int(state));
        // The state is passed on before the line is removed, while its call id is still
        // registered. The local line pointer keeps the object alive through removeLine.
        line->session->propagateOnCallStateChanged(state, true, line->callId);
        if (state == ST_Terminated) {
            line->session->retain(false);
            d.removeLine(line);
        }
        return;
    }
    if (reporting != d.session.get()) return;
    // The end of this session's earlier call can arrive once the next call has begun: it is not the active call's,
    // so it moves nothing of the session, but the program still learns that call ended.
    if (notice.hasAttribute("call_id") && notice.attributeT<int>("call_id") != d.activeCallId) {
        const int callId = notice.attributeT<int>("call_id");
        const int state = notice.attributeT<int>("call_state");
        if (state == ST_Terminated) {
            LOGF(Log::EVT, "Earlier call(call_id=%d) ended", callId);
            onRetainedCallStateChanged(ST_Terminated, callId);
            return;
        }
        LOGF(Log::EVT, "State %d of the earlier call(call_id=%d) ignored", state, callId);
        return;
    }

    // setSession below may replace d.session, yet the final report must go out through the session
    // it came from, so that session is held here.
    const std::shared_ptr<VoIPSession> reporter = d.session;
    d.onCallStateChanged(notice);
    const State state = d.callState;
    LOGF(Log::EVT, "Active line(call_id=%d) state is changed to %d", d.activeCallId, int(state));
    if (state == ST_Terminated) {
        d.audioEngine->resetActiveCodec();
        const VoIPClientImpl::LinePtr current = d.findLine(d.session);
        // This combination means the termination comes from the hang-up sent by retainCall, so the
        // call is kept as a line and the client needs a session for its next call.
        if (current && current->retained && !current->detached) {
            LOGF(Log::EVT, "Call for session(%p) with call_id=%d is retained", addressOf(d.session), current->callId);
            OLCManager* registry = OLCManager::instance();
            std::shared_ptr<VoIPSession> next;
            const OLCManager::SessionSet sessions = registry->clientSessions(this);
            // A session that still carries another retained call is not free to take a new one.
            for (const auto& s : sessions)
                if (s != d.session && !d.findLine(s)) {
                    next = s;
                    break;
                }
            // With the current session A retained and B holding another retained call, neither is
            // free, so a third session is registered.
            if (!next) next = registry->registerClientSession(this);
            // From here on, reports from the old session take the retained branch at the top
            // instead of being dropped as coming from a session that isn't current.
            current->detached = true;
            d.session->retain(true);
            d.setSession(next);
            LOGF(Log::EVT, "Switched from session(%p) to session(%p)", addressOf(reporter), addressOf(next));
        }
    }
    reporter->propagateOnCallStateChanged(state, false, 0);
}

// Keeps the audio engine's active codec in step before passing the notice on. An active state
// without "audio_codec" leaves the codec unchanged.
void VoIPClient::onMediaStateChangedHandler(const VoIPNotice& notice) {
    VoIPClientImpl& d = *m_impl;
    if (notice.attributeT<int>("media_type") == MT_Audio) {
        const auto state = State(notice.attributeT<int>("media_state"));
        if (state == ST_Terminated)
            d.audioEngine->resetActiveCodec();
        else if (state == ST_Active && notice.hasAttribute("audio_codec"))
            d.audioEngine->setActiveCodec(notice.attributeT<int>("audio_codec"));
    }
    d.onMediaStateChanged(notice);
}

namespace {

boost::asio::ip::tcp::endpoint endpointOf(const VoIPNotice& notice, const char* address, const char* port) {
    // A text that is no IP address raises boost::system::system_error.
    return {boost::asio::ip::make_address(notice.attribute(address)),
            static_cast<unsigned short>(notice.attributeT<int>(port))};
}

}  // namespace

void VoIPClient::onMediaEndpointChangedHandler(const VoIPNotice& notice) {
    VoIPClientImpl& d = *m_impl;
    if (notice.attributeT<int>("media_type") != MT_ScreenSharing) return;
    // Both endpoints are parsed before anything is stored, so an invalid address throws with the
    // previous endpoint data intact.
    const auto external = endpointOf(notice, "endpoint_address", "endpoint_port");
    const auto internal = endpointOf(notice, "internal_address", "internal_port");
    // Repeated reports of the same pair stop here, so the sharing engine isn't told of a change
    // that didn't happen.
    if (external == d.screenEndpoint && internal == d.screenInternalEndpoint) return;
    d.screenEndpoint = external;
    d.screenInternalEndpoint = internal;
    d.screenFingerprint = notice.attribute("crt_fingerprint");
    d.screenCertName = notice.attribute("crt_cname");
    d.screenSharingEngine->onEndpointChanged(external, internal, d.screenFingerprint, d.screenCertName);
}

// Passes text through untouched unless the session has a resumed line that isn't refreshed yet. In
// that case the first RESPONSE line is removed and the rest is rebuilt: a RESPONSE line followed
// by one other line forwards just the other, ending in a newline.
void VoIPClient::onCallMessageHandler(const std::string& text) {
    VoIPClientImpl& d = *m_impl;
    const VoIPClientImpl::LinePtr line = d.findLine(d.session);
    if (!line || line->refreshed) {
        d.onCallMessage(text);
        return;
    }
    // The first answer after a resume belongs to the exchange that the retain cut short.
    std::string rest;
    for (const std::string& rtLine : RTParser::split(text)) {
        if (!line->refreshed) {
            const std::vector<std::string> tokens = RTParser::tokenize(rtLine);
            if (!tokens.empty() && tokens[0] == "RESPONSE") {
                // Set at the first match, so a second RESPONSE in the same text is kept. If the
                // text has none, the flag stays false and the next message is searched as well.
                line->refreshed = true;
                LOGF(Log::EVT, "Retained line for session(%p) is refreshed", addressOf(line->session));
                continue;
            }
        }
        rest += rtLine;
        rest.push_back('\n');
    }
    // A text made up of nothing but the dropped line is not forwarded as an empty message.
    if (!rest.empty()) d.onCallMessage(rest);
}

}  // namespace vz
