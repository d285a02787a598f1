/*
 * Carries out the requests of one call strictly one after another. startCall() and doNotify()
 * queue notices; fixUpNotices() starts the head when the transport is ready and no other is
 * running. The head stays at the front until its SDP answer or text response arrives, and
 * noticeProcessed() then drops it and starts the next. localParams holds our media, remoteParams
 * the last description accepted from the other side, and pendingParams a change still waiting for
 * its answer. Media changes are passed to the media dispatcher and reported to the session.
 */
#include "cvn_voip/VoIPChannel.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/MediaParams.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/RTFilter.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/io_context.hpp>

#include <string>
#include <utility>

namespace vz {
namespace {

// A line the gateway refused with this code goes out again after the delay.
constexpr const char* kRetransmitCode = "6";
constexpr uint32_t kResendDelayMs = 300;

// Pairs a media bit of MediaParams, which can be combined in a mask, with the value used for the
// same media in reports to the client.
struct MediaMapping {
    uint32_t description;
    VoIPClient::MediaType client;
};
// Loops over the media follow this order, so reports go out as audio, screen sharing, video.
// Control is not listed and is never reported or removed by those loops.
constexpr MediaMapping kMediaOrder[] = {{MediaParams::MT_Audio, VoIPClient::MT_Audio},
                                        {MediaParams::MT_ScreenSharing, VoIPClient::MT_ScreenSharing},
                                        {MediaParams::MT_Video, VoIPClient::MT_Video}};

// Two lower-case digits per byte, leading zero kept: the bytes 10 and 255 become "0aff".
std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

bool isDTMFDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

}  // namespace

// Starts with the control channel as the one media type; the others are added by the start or
// media notices when they are processed.
VoIPChannel::VoIPChannel(const SIPNotice& startNotice) : voipSession(startNotice.session()) {
    localParams = std::make_shared<MediaParams>(voipSession);
    localParams->setLocalAddress("127.0.0.2");
    if (startNotice.attributeT<int>("secure_media") != 0) localParams->enableEncryption(true);
    if (startNotice.hasAttribute("call_id")) callId = startNotice.attributeT<int>("call_id");
    localParams->addMediaType(MediaParams::MT_Control);
}

VoIPChannel::~VoIPChannel() {
    // The timer callbacks hold a bare pointer to this channel, so they are stopped before its
    // members go away.
    for (auto& timer : resendTimers) timer->stop();
    notices.clear();
}

void VoIPChannel::startCall(const SIPNotice& notice) {
    // The queue keeps its own copy, since the notice may have to wait for the transport long after
    // the caller has returned.
    notices.push_back(std::make_unique<SIPNotice>(notice));
    fixUpNotices();
}

void VoIPChannel::doNotify(const SIPNotice& notice) {
    void* self = this;
    // The comparison relies on ST_Terminating and later states having the highest values. From
    // hangUp() on, new requests are answered with a failure instead of being queued.
    if (callState >= VoIPClient::ST_Terminating) {
        LOGF(Log::WRN, "SIPChannel(%p): skipping notice with type=%i", self, notice.type());
        notice.acknowledge(VoIPClient::EC_Failed);
        return;
    }
    LOGF(Log::EVT, "VoIPChannel(%p): pending notice with type=%i", self, notice.type());
    switch (notice.type()) {
        case SIPNotice::HangUp:
        case SIPNotice::SetMedia:
        case SIPNotice::ChatMessage:
        // Hold re-invites like a media change, so it waits its turn and completes on its own answer.
        case SIPNotice::Hold:
            notices.push_back(std::make_unique<SIPNotice>(notice));
            break;
        case SIPNotice::Message:
            // Each line becomes a notice of its own, because each has its own id and is completed
            // by its own response. The second token is that id: "PONG 1" is queued with request_id
            // "1". A line with fewer than two tokens cannot be matched and is left out, while the
            // other lines still go.
            for (const std::string& line : RTParser::split(notice.attribute("msg"))) {
                const std::vector<std::string> tokens = RTParser::tokenize(line);
                if (tokens.size() < 2) {
                    LOGF(Log::FLT, "Skipping malformed RT request: %s", cvn::incall::maskText(line).c_str());
                    continue;
                }
                auto lineNotice = std::make_unique<SIPNotice>(SIPNotice::Message, notice.session());
                lineNotice->setAttribute("msg", line);
                lineNotice->setAttribute("request_id", tokens[1]);
                notices.push_back(std::move(lineNotice));
            }
            break;
        default:
            LOGF(Log::PNC, "VoIPChannel::doNotify(%p) - unknown notify %i", self, notice.type());
            break;
    }
    fixUpNotices();
}

void VoIPChannel::setTransportReady(bool ready) {
    if (transportReady == ready) return;
    transportReady = ready;
    fixUpNotices();
}

// The one gate to processNextNotice(). It is called after each event that could open it: a new
// notice, a change of transport state or a finished head.
void VoIPChannel::fixUpNotices() {
    if (transportReady && !notices.empty() && !busy) processNextNotice();
}

void VoIPChannel::processNextNotice() {
    if (notices.empty()) return;
    SIPNotice& head = *notices.front();
    // Copied because a head that completes at once is destroyed inside noticeProcessed(), after
    // which the reference must not be used; the log in the handler below needs the type.
    const int32_t kind = head.type();
    void* self = this;
    LOGF(Log::EVT, "VoIPChannel(%p): processing notice with type=%i", self, kind);
    // Set before any work, so that a notice queued from within a callback waits instead of
    // starting a second request.
    busy = true;
    // A head that cannot be carried out is answered and dropped, so the requests behind it still run.
    try {
        switch (kind) {
            case SIPNotice::StartCall:
            case SIPNotice::SetMedia:
                // A retained call still has its signalling, so it is reported as started and
                // active straight away; the media then follow through the usual invitation.
                if (head.hasAttribute("retained_start")) {
                    retainCall(false);
                    if (voipSession) voipSession->callStarted(VoIPClient::EC_Success);
                    setCallState(VoIPClient::ST_Active);
                }
                setMediaType(head);
                break;
            case SIPNotice::HangUp:
                // Retaining keeps the channel and gives up only the media. The notice completes
                // when the reduced invitation is answered.
                if (head.hasAttribute("retain")) {
                    // Already retained: nothing goes on the wire, so nothing would ever complete it.
                    if (retained || !voipSession)
                        noticeProcessed();
                    else
                        retainCall(true);
                } else {
                    LOGF(Log::PNC, "VoIPChannel(%p) - unhandled hangUp notice", self);
                }
                break;
            case SIPNotice::Hold:
                // Any value other than "0" puts the call on hold.
                hold(head.attribute("enable") != "0");
                break;
            case SIPNotice::Message:
                sendMessage(head.attribute("msg"));
                break;
            case SIPNotice::ChatMessage: {
                VoIPClient::ChatMessage message;
                message.deserialize(head.attribute("msg"));
                sendChatMessage(message);
                // No answer is awaited for a chat message, so the head is completed as soon as it
                // is sent.
                noticeProcessed();
                break;
            }
            default:
                LOGF(Log::PNC, "VoIPChannel::processNextNotice() - unknown notice %i", kind);
                break;
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to process notice[%i]: %s", kind, e.what());
        // The failure may come after the head was already completed and removed. Comparing
        // addresses keeps the handler from touching a destroyed notice or dropping the one behind
        // it.
        if (!notices.empty() && notices.front().get() == &head) {
            head.acknowledge(kind == SIPNotice::StartCall ? VoIPClient::EC_StartError : VoIPClient::EC_RequestError);
            noticeProcessed();
        }
    }
}

// Ends the current request and starts the next. With an empty queue it still clears the busy mark
// and the pending media.
void VoIPChannel::noticeProcessed() {
    if (!notices.empty()) {
        const SIPNotice& head = *notices.front();
        if (head.type() == SIPNotice::HangUp && head.hasAttribute("retain")) onRetained();
        LOGF(Log::EVT, "SIPChannel(%p): notice with type=%i was processed", static_cast<void*>(this), head.type());
        notices.pop_front();
        // Tells a resend callback that its head has gone, which stopping the timer cannot do if
        // the callback is already waiting to run.
        ++headSerial;
        for (auto& timer : resendTimers) timer->stop();
        resendTimers.clear();
    }
    // Has to be cleared before fixUpNotices(), which otherwise would not start the next notice.
    // Notices that complete at once run nested in this call.
    busy = false;
    pendingParams.reset();
    // The next one waits for the transport like any other.
    fixUpNotices();
}

// While a change is being negotiated this is the proposed media, otherwise the agreed one.
std::shared_ptr<MediaParams> VoIPChannel::localMedia() const { return pendingParams ? pendingParams : localParams; }

void VoIPChannel::setMediaType(const SIPNotice& notice) {
    // The change is built on a copy. localParams stays as agreed until the answer arrives, so a
    // failed request leaves it intact.
    pendingParams = std::make_shared<MediaParams>(*localParams, notice);
    // The other side already has this media, so no invitation is sent and no answer would come;
    // the notice is completed here. It must not be read after noticeProcessed(), which destroys
    // it.
    if (remoteParams && pendingParams->isMatching(*remoteParams, true)) {
        LOGF(Log::EVT, "Skipping set media request: no changes have been found");
        noticeProcessed();
        return;
    }
    if (pendingParams->isOnHold()) {
        const std::shared_ptr<MediaDispatcher> dispatcher =
            voipSession ? OLCManager::instance()->mediaDispatcherBySession(voipSession) : nullptr;
        // Thrown before the invitation goes out; processNextNotice() catches it, answers the
        // notice with an error and moves on.
        if (!dispatcher) Exception::raise("MediaDispatcher is NULL");
        dispatcher->holdAudioEngine(true);
    }
    sendInvite(pendingParams);
}

void VoIPChannel::retainCall(bool retain) {
    if (retained == retain) return;
    retained = retain;
    LOGF(Log::EVT, "VoIPChannel(%p) is %s", static_cast<void*>(this), retain ? "retained" : "resumed");
    // Resuming only flips the flag, as the caller goes on to send the new media itself. Retaining
    // continues below and offers a description without audio, video and screen sharing.
    if (!retain || !voipSession) return;
    SIPNotice controlOnly(SIPNotice::SetMedia, voipSession);
    controlOnly.setAttribute("set_media", 0);
    controlOnly.setMedia({VoIPClient::MediaInfo(VoIPClient::MT_Audio, -1),
                          VoIPClient::MediaInfo(VoIPClient::MT_Video, -1),
                          VoIPClient::MediaInfo(VoIPClient::MT_ScreenSharing, -1)});
    pendingParams = std::make_shared<MediaParams>(*localParams, controlOnly);
    if (remoteParams && pendingParams->isMatching(*remoteParams, true))
        noticeProcessed();
    else
        sendInvite(pendingParams);
}

// Tells the session that the call is over while callState keeps its value. Going through
// setCallState() would make doNotify() refuse the later notice that resumes the call.
void VoIPChannel::onRetained() {
    if (!voipSession) return;
    VoIPNotice report;
    report.setAttribute("session_id", callSessionId);
    if (callId >= 0) report.setAttribute("call_id", callId);
    report.setAttribute("call_state", VoIPClient::ST_Terminating);
    voipSession->callStateChanged(report);
    report.setAttribute("call_state", VoIPClient::ST_Terminated);
    voipSession->callStateChanged(report);
}

// Completes the invitation at the head. The agreed media are stored first, then the changes are
// reported, and the next request is started last so that it builds on the new localParams.
void VoIPChannel::onSDPAnswer(const std::shared_ptr<MediaParams>& answer) {
    uint32_t forced = 0;
    if (pendingParams) {
        if (pendingParams->type() != answer->type()) {
            // XOR leaves the bits on which the two sides differ. If audio and video were offered
            // and audio alone was accepted, the result is the video bit: video is removed from the
            // proposal and its refusal is reported.
            forced = pendingParams->type() ^ answer->type();
            for (const MediaMapping& media : kMediaOrder)
                if (forced & media.description) pendingParams->removeMediaType(media.description);
        }
        localParams->update(*pendingParams, *answer);
    }
    // What is left on our side must match the answer exactly, or the answer is refused before any
    // state is reported.
    if (localParams->type() != answer->type())
        Exception::raise("Failed to establish call with media type " + std::to_string(localParams->type()));
    // No remote description yet means this is the first answer. The test has to precede
    // onMediaTypeChanged(), which stores one, and the session id has to be set before
    // setCallState() reports it.
    if (!remoteParams) {
        callSessionId = static_cast<int32_t>(answer->sessionID());
        setCallState(VoIPClient::ST_Active);
    }
    onMediaTypeChanged(answer, forced);
    noticeProcessed();
}

// Handles an invitation from the other side. Local media are narrowed to what is offered and the
// engines are set up before the response is sent.
void VoIPChannel::onSDPOffer(const std::shared_ptr<MediaParams>& offer) {
    for (const MediaMapping& media : kMediaOrder) {
        const uint32_t t = media.description;
        if (offer->enabled(t)) {
            if (offer->mode(t) != localParams->mode(t))
                localParams->setMode(t, MediaParams::oppositeMode(offer->mode(t)));
        } else {
            // Media absent from the offer are dropped on our side too, so the response does not
            // name them.
            localParams->removeMediaType(t);
        }
    }
    if (localParams->isEmpty()) Exception::raise("Remote party rejects all media types");
    onMediaTypeChanged(offer, 0);
    sendResponse(localParams);
}

// Reports each media type whose state or mode differs from the previous remote description, then
// takes over the new one. The bits in forced are reported even without a difference: a video
// request refused from the start goes from state 0 to 0 and would otherwise pass unnoticed.
void VoIPChannel::onMediaTypeChanged(const std::shared_ptr<MediaParams>& params, uint32_t forced) {
    std::vector<VoIPNotice> reports;
    for (const MediaMapping& media : kMediaOrder) {
        const uint32_t t = media.description;
        const int oldState = remoteParams ? remoteParams->state(t) : 0;
        const int oldMode = remoteParams ? remoteParams->mode(t) : 0;
        const int newState = params->state(t);
        const int newMode = params->mode(t);
        if (oldState == newState && oldMode == newMode && (forced & t) == 0) continue;
        // State 0 means the media is not present; the client is told that it has terminated.
        const int reported = newState == 0 ? static_cast<int>(VoIPClient::ST_Terminated) : newState;
        VoIPNotice report;
        report.setAttribute("media_type", media.client);
        report.setAttribute("media_state", reported);
        report.setAttribute("media_mode", newMode);
        if (newState == VoIPClient::ST_Active) {
            const MediaParams::Endpoint& endpoint = params->endpoint(t);
            report.setAttribute("endpoint_address", endpoint.address().to_string());
            report.setAttribute("endpoint_port", static_cast<int>(endpoint.port()));
            if (t == MediaParams::MT_Audio) {
                // The codec named by the other side becomes ours as well.
                localParams->setAudioCodec(params->audioCodec(), false);
                report.setAttribute("audio_codec", params->audioCodec());
            }
        }
        LOGF(Log::EVT, "SIPChannel(%p): media(%i) has state [%i] and mode [%i]", static_cast<void*>(this),
             static_cast<int>(media.client), reported, newMode);
        reports.push_back(std::move(report));
    }
    // Replaced only after the loop has compared against the old description. The collected reports
    // are sent after the engines are set up, so a session callback finds the channel in its new
    // state.
    remoteParams = params;
    setupMediaEngines();
    if (!voipSession) return;
    for (const VoIPNotice& report : reports) voipSession->mediaStateChanged(report);
}

// Runs after every accepted description, including one that changed nothing, so the dispatcher can
// receive the same endpoints again.
void VoIPChannel::setupMediaEngines() {
    if (!remoteParams || !voipSession) return;
    const std::shared_ptr<MediaDispatcher> dispatcher = OLCManager::instance()->mediaDispatcherBySession(voipSession);
    if (!dispatcher) return;
    // The control engine is set up only while there is no audio.
    if (localParams->enabled(MediaParams::MT_Audio))
        dispatcher->setupAudioEngine(remoteParams->endpoint(MediaParams::MT_Audio), remoteParams->audioCodec(), false);
    else if (localParams->enabled(MediaParams::MT_Control))
        dispatcher->setupControlEngine(remoteParams->endpoint(MediaParams::MT_Control));
    // Screen sharing is not set up through the dispatcher: its addresses and certificate data are
    // reported to the session. A missing fingerprint or name is reported as an empty string.
    if (localParams->enabled(MediaParams::MT_ScreenSharing) &&
        remoteParams->state(MediaParams::MT_ScreenSharing) == VoIPClient::ST_Active) {
        const MediaParams::Endpoint& endpoint = remoteParams->endpoint(MediaParams::MT_ScreenSharing);
        const MediaParams::Endpoint& internal = remoteParams->internalAddress(MediaParams::MT_ScreenSharing);
        const CryptoSuite suite = remoteParams->cryptoSuite(MediaParams::MT_ScreenSharing);
        const auto fingerprint = suite.keyWithType(CryptoSuite::CS_SSL_CRT_SHA1);
        const auto cname = suite.keyWithType(CryptoSuite::CS_SSL_CRT_CNAME);
        VoIPNotice report;
        report.setAttribute("media_type", VoIPClient::MT_ScreenSharing);
        report.setAttribute("endpoint_address", endpoint.address().to_string());
        report.setAttribute("endpoint_port", static_cast<int>(endpoint.port()));
        report.setAttribute("internal_address", internal.address().to_string());
        report.setAttribute("internal_port", static_cast<int>(internal.port()));
        report.setAttribute("crt_fingerprint", fingerprint ? toHex(*fingerprint) : std::string());
        report.setAttribute("crt_cname", cname ? std::string(cname->begin(), cname->end()) : std::string());
        voipSession->mediaEndpointChanged(report);
    }
    if (localParams->enabled(MediaParams::MT_Video))
        dispatcher->setupVideoEngine(remoteParams->endpoint(MediaParams::MT_Video));
}

// Sorts incoming text line by line. A response can complete or delay the head, a PING is answered
// here, and the remaining lines go to the session as one message, completed responses among them.
void VoIPChannel::onMessage(const std::string& text) {
    void* self = this;
    std::string passed;
    for (const std::string& line : RTParser::split(text)) {
        const std::vector<std::string> tokens = RTParser::tokenize(line);
        // Asked again for each line, because a response earlier in the same text may have
        // completed the head and started another request.
        const bool headIsLine = !notices.empty() && notices.front()->type() == SIPNotice::Message;
        if (headIsLine && tokens.size() >= 3 && tokens[0] == "RESPONSE") {
            SIPNotice& head = *notices.front();
            if (head.hasAttribute("request_id") && tokens[1] == head.attribute("request_id")) {
                if (tokens[2] == kRetransmitCode) {
                    LOGF(Log::EVT, "SIPChannel(%p): have to retransmit the last message", self);
                    // The head stays in the queue and busy stays set, so nothing overtakes the
                    // line while it waits to be sent again. This response is not passed on.
                    head.setAttribute("is_delayed", 1);
                    head.setAttribute("delay", static_cast<int>(kResendDelayMs));
                    scheduleResend();
                    continue;
                }
                noticeProcessed();
            } else {
                LOGF(Log::FLT, "SIPChannel(%p): received unknown RT response [id=%s]", self, tokens[1].c_str());
            }
        } else if (!tokens.empty() && tokens[0] == "PING") {
            SIPNotice pong(SIPNotice::Message, voipSession);
            pong.setAttribute("msg", "PONG 1");
            // The reply takes its place in the queue behind the current request, and is refused
            // like other notices once the call is terminating.
            doNotify(pong);
            continue;
        }
        passed += line;
        passed += '\n';
    }
    if (passed.empty() || !voipSession) return;
    VoIPNotice report;
    report.setAttribute("message", passed);
    voipSession->messageReceived(report);
}

void VoIPChannel::scheduleResend() {
    RefObj::Ptr<ASIO::Timer> timer(new ASIO::Timer(SIPEngine::instance()->ioService()));
    // Remembers which head the timer was meant for. If it was 4 and the head completes before the
    // callback runs, headSerial is 5 and the callback returns without sending the next line by
    // mistake.
    const uint64_t serial = headSerial;
    timer->oneShot(kResendDelayMs, [this, serial] {
        if (serial != headSerial || notices.empty() || notices.front()->type() != SIPNotice::Message) return;
        sendMessage(notices.front()->attribute("msg"));
    });
    // Kept so that noticeProcessed() and the destructor can stop it.
    resendTimers.push_back(std::move(timer));
}

void VoIPChannel::onChatMessage(const VoIPClient::ChatMessage& message) {
    if (!voipSession) {
        LOGF(Log::PNC, "VoIPChannel[%p]::onChatMessage() - session is NULL", static_cast<void*>(this));
        return;
    }
    std::string text;
    message.serializeTo(text);
    VoIPNotice report;
    report.setAttribute("message", text);
    voipSession->chatMessageReceived(report);
}

// Reports exactly one result to the session, whatever the outcome; without a session there is
// nobody to tell. Audio is checked before the call state, so a call without audio gives
// EC_NoMedia.
void VoIPChannel::sendDTMF(const std::string& digits) {
    if (!voipSession) return;
    LOGF(Log::EVT, "Sending DTMF '%s' to channel [%p] ...", digits.c_str(), static_cast<void*>(this));
    if (!localParams->enabled(MediaParams::MT_Audio)) {
        voipSession->DTMFSent(VoIPClient::EC_NoMedia);
        return;
    }
    if (callState != VoIPClient::ST_Active) {
        voipSession->DTMFSent(VoIPClient::EC_Failed);
        return;
    }
    // The whole sequence is checked before anything is sent, so "12a" is refused completely
    // instead of leaving 12 on the line. An empty sequence passes.
    for (char c : digits) {
        if (isDTMFDigit(c)) continue;
        LOGF(Log::FLT, " * ERROR: found invalid code in DTMF sequence: %c", c);
        voipSession->DTMFSent(VoIPClient::EC_InvalidArgument);
        return;
    }
    if (auto dispatcher = OLCManager::instance()->mediaDispatcherBySession(voipSession)) dispatcher->sendDTMF(digits);
    voipSession->DTMFSent(VoIPClient::EC_Success);
}

// hold() can run when some other notice, or none, is at the head. Completing blindly would drop a
// request that has nothing to do with the hold.
void VoIPChannel::completeHoldOnly() {
    if (!notices.empty() && notices.front()->type() == SIPNotice::Hold) noticeProcessed();
}

// Holds or resumes by a new invitation. The result is reported once that is sent, while the notice
// stays at the head until the answer arrives.
void VoIPChannel::hold(bool on) {
    if (!voipSession) {
        completeHoldOnly();
        return;
    }
    // After a 491 answer the same hold runs again: it re-sends its invitation and is not reported a second time.
    SIPNotice* head = !notices.empty() && notices.front()->type() == SIPNotice::Hold ? notices.front().get() : nullptr;
    if (head && head->hasAttribute("invited")) {
        if (callState != VoIPClient::ST_Active) {
            completeHoldOnly();
            return;
        }
        try {
            sendInvite(localParams);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "VoIPChannel(%p): hold failed: %s", static_cast<void*>(this), e.what());
            completeHoldOnly();
        }
        return;
    }
    if (callState != VoIPClient::ST_Active) {
        voipSession->callHeld(VoIPClient::EC_Failed, false);
        completeHoldOnly();
        return;
    }
    // The audio engine is switched first; without a dispatcher this throws before localParams has
    // changed. Any failure is reported and completes the notice, so the queue is not blocked.
    try {
        if (localParams->enabled(MediaParams::MT_Audio)) {
            const std::shared_ptr<MediaDispatcher> dispatcher =
                OLCManager::instance()->mediaDispatcherBySession(voipSession);
            if (!dispatcher) throw VoIPException("MediaDispatcher is NULL");
            dispatcher->holdAudioEngine(on);
        }
        localParams->putOnHold(on);
        sendInvite(localParams);
        // Marked only after the invitation was sent, so that a hold which failed earlier is not
        // taken for a repeat.
        if (head) head->setAttribute("invited", 1);
        voipSession->callHeld(VoIPClient::EC_Success, on);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "VoIPChannel(%p): hold failed: %s", static_cast<void*>(this), e.what());
        voipSession->callHeld(VoIPClient::EC_HoldError, false);
        completeHoldOnly();
    }
}

void VoIPChannel::setCallState(VoIPClient::State state) {
    LOGF(Log::EVT, "VoIPChannel(%p): set call state [%i]", static_cast<void*>(this), static_cast<int>(state));
    // Stored before the session is told, so a callback that calls back into the channel sees the
    // new state. It is stored even without a session.
    callState = state;
    if (!voipSession) return;
    VoIPNotice report;
    report.setAttribute("call_state", state);
    report.setAttribute("session_id", callSessionId);
    if (callId >= 0) report.setAttribute("call_id", callId);
    voipSession->callStateChanged(report);
}

void VoIPChannel::hangUp() {
    // The state changes before the channel closes, so requests that arrive during the closing are
    // refused.
    setCallState(VoIPClient::ST_Terminating);
    closeChannel();
}

void VoIPChannel::onTerminated() { setCallState(VoIPClient::ST_Terminated); }

}  // namespace vz
