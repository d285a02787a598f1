// The screen-sharing controller's presenter hand-over through the conference and the local presenter's pause and
// suspend.
#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "ScreenSharingThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>

namespace rz {

// Turns the reason number of stopBroadcasting into the word the conference command carries. In
// this controller cancelBroadcastPromotion uses 1, stopBroadcastPromotion 0 and stopPresenter 4.
std::string ScreenSharingController::getBroadcastRejectReason(unsigned reason) {
    switch (reason) {
        case 0:
            return RT_BROADCAST_REJECT_REASON_NORMAL;
        case 1:
            return RT_BROADCAST_REJECT_REASON_CANCELED;
        case 2:
            return RT_BROADCAST_REJECT_REASON_DENIED;
        case 3:
            return RT_BROADCAST_REJECT_REASON_TIMEOUT;
        case 4:
            return RT_BROADCAST_REJECT_REASON_REVOKE;
        default:
            return "";
    }
}

// Offers the presenter's role to another participant. With takeControl the local id goes along as
// requester, which asks for remote control of the new presenter's screen.
void ScreenSharingController::promoteAsPresenter(types::SessionId id, bool takeControl) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    {
        // The promoter is noted before the command leaves, since onPromoteBroadcastingResult
        // clears it when the offer fails.
        Utils::WriteLock lock(m_xMutex);
        m_xPromoterId = own;
    }
    promoteBroadcasting(id, takeControl ? own : types::SessionId());
}

// An empty requester sends the media type alone. With requester 42 a space and two comma-separated
// settings follow: the proposal mode, and RT_PROPOSAL_FROM with "=42".
void ScreenSharingController::promoteBroadcasting(types::SessionId target, types::SessionId requester) {
    RZ_SS_DCHECK_SDK_THREAD();
    std::string parameters = RT_MEDIA_TYPE_SCREENSHARING;
    if (requester != types::SessionId())
        parameters += std::string(" ") + RT_PROPOSAL_MODE + "=" + RT_PROPOSAL_DIRECTOR + "," + RT_PROPOSAL_FROM + "=" +
                      std::to_string(requester.value());
    sendSharingCommand(RT_BROADCAST_PROPOSAL_TOKEN, target, parameters);
}

// Picks the member function that will take the answer, then sends. A command added here needs its
// own branch below, even if its answer is of no interest.
void ScreenSharingController::sendSharingCommand(const std::string& command, types::SessionId target,
                                                 const std::string& parameters) {
    RZ_SS_DCHECK_SDK_THREAD();
    using Handler = void (ScreenSharingController::*)(unsigned, types::RTResponseCodes, const std::string&);
    Handler handler = nullptr;
    if (command == RT_BROADCAST_PROPOSAL_TOKEN) {
        handler = &ScreenSharingController::onPromoteBroadcastingResult;
    } else if (command == RT_BROADCAST_START_TOKEN) {
        handler = &ScreenSharingController::onStartBroadcastingResult;
    } else if (command == RT_BROADCAST_UPDATE_TOKEN) {
        handler = &ScreenSharingController::onUpdateBroadcastingResult;
    } else if (command == RT_BROADCAST_REJECT_TOKEN) {
        // The answer is handled by whom the reject concerns: a failure to stop the local sharing
        // is reported to the application, one for another participant is not.
        handler = target == ownId() ? &ScreenSharingController::onRejectSelfBroadcastingResult
                                    : &ScreenSharingController::onRejectOtherBroadcastingResult;
    }
    // A command without a handler is dropped and not sent.
    if (!handler) return;
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    // Like every other wait of this controller, the answer does not keep it alive past its meeting.
    const boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    // The target's number comes first, then a space and the parameters; for target 42 the text
    // starts with "42 ".
    rt->sendRTCommand(command.c_str(), std::to_string(target.value()) + " " + parameters,
                      [weak, handler](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          // The locked pointer keeps the controller alive until the handler
                          // returns.
                          if (const auto self = weak.lock()) ((*self).*handler)(id, code, text);
                      });
}

// On success the promoter and promoted ids stay, as the offer is still open. On failure both are
// cleared, so a later cancelBroadcastPromotion finds nothing to cancel.
void ScreenSharingController::onPromoteBroadcastingResult(unsigned, types::RTResponseCodes code, const std::string&) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (code == types::RT_RESPONSE_OK) {
        if (auto* d = delegate()) d->screenSharingPromotionSuccess();
        return;
    }
    {
        Utils::WriteLock lock(m_xMutex);
        m_xPromoterId = types::SessionId();
        m_xPromotedId = types::SessionId();
    }
    if (auto* d = delegate()) d->screenSharingPromotionFailed(static_cast<unsigned>(code));
}

// Success is not reported from here: the application learns that sharing runs from
// screenSharingStreamStarted, once the stream has started.
void ScreenSharingController::onStartBroadcastingResult(unsigned, types::RTResponseCodes code, const std::string&) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (code == types::RT_RESPONSE_OK) return;
    if (auto* d = delegate()) d->screenSharingPresentingStartFailed(static_cast<unsigned>(code));
}

// The answer is ignored, but the function has to exist, because sendSharingCommand sends only
// commands that have a handler.
void ScreenSharingController::onUpdateBroadcastingResult(unsigned, types::RTResponseCodes, const std::string&) {}

void ScreenSharingController::onRejectSelfBroadcastingResult(unsigned, types::RTResponseCodes code,
                                                             const std::string&) {
    RZ_SS_DCHECK_SDK_THREAD();
    // If the local user has stopped being presenter in the meantime, the wanted result is there
    // anyway and the failure is not reported.
    if (code == types::RT_RESPONSE_OK || !hasMedium() || !isPresenter()) return;
    if (auto* d = delegate()) d->screenSharingPresentingStopFailed(static_cast<unsigned>(code));
}

// Ignored: the answer to ending somebody else's sharing or promotion does not reach the delegate.
void ScreenSharingController::onRejectOtherBroadcastingResult(unsigned, types::RTResponseCodes, const std::string&) {}

// Sends a reject for the target, an empty target meaning the local participant.
void ScreenSharingController::stopBroadcasting(types::SessionId target, unsigned reason) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    // Compared before the empty target is replaced. With own id 12, target 12 and reason 0 send
    // nothing, while target 12 with reason 1, or an empty target with reason 0, sends a reject to
    // 12.
    if (target == own && reason == 0) return;
    const types::SessionId recipient = target == types::SessionId() ? own : target;
    sendSharingCommand(RT_BROADCAST_REJECT_TOKEN, recipient,
                       std::string(RT_MEDIA_TYPE_SCREENSHARING) + " " + getBroadcastRejectReason(reason));
}

// Forgets the promotion under way, then starts sharing unless the local user is already
// presenting. Returns true in that case and otherwise what startBroadcasting returns.
bool ScreenSharingController::initiateTakeBackSequence() {
    RZ_SS_DCHECK_SDK_THREAD();
    {
        Utils::WriteLock lock(m_xMutex);
        m_xPromoterId = types::SessionId();
        m_xPromotedId = types::SessionId();
    }
    if (!isPresenter()) return startBroadcasting(true);
    return true;
}

void ScreenSharingController::cancelBroadcastPromotion() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId promoted;
    {
        Utils::WriteLock lock(m_xMutex);
        // With nobody promoted there is no offer to withdraw, and the promoter is left as it was.
        if (m_xPromotedId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        // Copied out so that the command is sent after the lock is released.
        promoted = m_xPromotedId;
    }
    stopBroadcasting(promoted, 1);
}

// Differs from cancelBroadcastPromotion in the reason. As stopBroadcasting skips reason 0 for the
// local id, nothing is sent if the promoted participant is the local one.
void ScreenSharingController::stopBroadcastPromotion() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId promoted;
    {
        Utils::WriteLock lock(m_xMutex);
        if (m_xPromotedId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        promoted = m_xPromotedId;
    }
    stopBroadcasting(promoted, 0);
}

// Sent even when the bridge will refuse it; the refusal's reason is logged here.
void ScreenSharingController::stopPresenter() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId presenter = getPresenterId();
    // The presenter may already be unset, so the last known one is tried.
    if (presenter == types::SessionId()) presenter = m_lastPresenterId;
    // The three warnings do not stop the call. If no presenter is found at all, stopBroadcasting
    // replaces the empty id with the local one.
    if (presenter == types::SessionId())
        LOGF(Log::WRN, "stopPresenter is being applied to invalid session_id=%u", presenter.value());
    if (presenter != types::SessionId() && presenter == ownId())
        LOGF(Log::WRN, "stopPresenter is being applied to local session_id=%u", presenter.value());
    if (!meetingClient || meetingClient->getClientRole() != types::CallRole::Moderator)
        LOGF(Log::WRN, "stopPresenter called by non-moderator participant, will be rejected by bridge");
    // Reason 4 is not caught by the early return in stopBroadcasting, so the reject goes out even
    // for the local id.
    stopBroadcasting(presenter, 4);
}

// Sent as a stream property; a receiving client ends up in onSessionStatus.
void ScreenSharingController::sendSessionStatus(VZSessionStatusPkt::SessionStatus status) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!hasMedium()) return;
    VZSessionStatusPkt packet;
    packet.setStatus(status);
    setVZStreamProperty(packet, 0);
}

// Does nothing unless the local user is presenting with a medium. The flag changes first, then the
// watchers, the engine and the application are told in that order.
void ScreenSharingController::togglePaused() {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!hasMedium() || !isPresenter()) return;
    bool paused = false;
    {
        // Reading and flipping under one lock keeps a status from onSessionStatus, which writes
        // the flag on another thread, from slipping in between.
        Utils::WriteLock lock(m_xMutex);
        paused = !m_bPaused;
        m_bPaused = paused;
    }
    sendSessionStatus(paused ? VZSessionStatusPkt::Paused : VZSessionStatusPkt::Running);
    // Called directly, where onSessionStatus has to queue: this already is the SDK thread.
    if (vz::ScreenSharingEngine* engine = meetingClient->screenSharingEngine()) {
        if (paused) {
            engine->suspendCapture();
        } else {
            engine->resumeCapture();
        }
    }
    // Not stopped on pause: captureCursor skips its work while paused but keeps the timer going.
    if (!paused) startCursorCapturingTimer();
    if (auto* d = delegate()) {
        if (paused) {
            d->screenSharingPaused();
        } else {
            d->screenSharingUnpaused();
        }
    }
}

// A local matter, unlike a pause: no status is sent to the watchers.
void ScreenSharingController::toggleSuspended() {
    RZ_SS_DCHECK_SDK_THREAD();
    bool suspended = false;
    {
        Utils::WriteLock lock(m_xMutex);
        m_bSuspended = !m_bSuspended;
        suspended = m_bSuspended;
    }
    if (suspended) {
        stopCursorCapturingTimer();
    } else {
        // Without force this restarts the cursor timer just for a presenter with a medium and
        // capture allowed. The delegate hears of the resume either way.
        startScreenEncoder(false);
    }
    if (auto* d = delegate()) {
        if (suspended) {
            d->screenSharingSuspended();
        } else {
            d->screenSharingResumed();
        }
    }
}

// force waives the need for a medium and the presenter's role, but not the capture permission:
// with capture disallowed the result is false even when forced.
bool ScreenSharingController::startScreenEncoder(bool force) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!((hasMedium() && isPresenter()) || force) || !getCaptureAllowed()) return false;
    // Stopped first so that a tick still pending gives way to the new one. The start makes its own
    // check for medium and presenter, so a forced call can return true with no timer running.
    stopCursorCapturingTimer();
    startCursorCapturingTimer();
    return true;
}

}  // namespace rz
