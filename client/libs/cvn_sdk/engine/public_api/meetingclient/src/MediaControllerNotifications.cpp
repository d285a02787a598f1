// What the screen-sharing controller does with the conference's broadcast notifications, sub-conference moves and
// attendee changes. SDK thread.
#include "MeetingClient.h"
#include "ScreenSharingThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>

namespace rz {

namespace media_controller_notifications {

constexpr uint32_t kDirectorMode = 2;
constexpr unsigned kScreenSharingMedium = 2;

}  // namespace media_controller_notifications

void ScreenSharingController::onBroadcastPromoted(types::SessionId id, const types::ProposalParams& params) {
    RZ_SS_DCHECK_SDK_THREAD();
    const bool own = id != types::SessionId() && id == ownId();
    {
        Utils::WriteLock lock(m_xMutex);
        m_xPromotedId = id;
    }
    if (own && params.mode == media_controller_notifications::kDirectorMode) m_proposedDirectorId = params.from;
    auto* d = delegate();
    if (!d) return;
    if (own) {
        d->screenSharingPromotedAsPresenter(params);
    } else {
        d->screenSharingPresenterProposed(id);
    }
}

// Clears the proposal and the proposed director when the attendee is the promoted one; false otherwise.
bool ScreenSharingController::clearPromotion(types::SessionId id) {
    {
        Utils::WriteLock lock(m_xMutex);
        if (m_xPromotedId != id || id.value() == 0) return false;
        m_xPromotedId = types::SessionId();
        m_xPromoterId = types::SessionId();
    }
    m_proposedDirectorId = types::SessionId();
    return true;
}

namespace media_controller_notifications {

bool sameRoom(const boost::shared_ptr<MeetingClient>& client, types::SessionId a, types::SessionId b) {
    if (a == b) return true;
    const auto attendees = client ? client->getAttendeesManager() : nullptr;
    const auto first = attendees ? attendees->getAttendee(a) : nullptr;
    const auto second = attendees ? attendees->getAttendee(b) : nullptr;
    if (!first || !second) {
        LOGF(Log::WRN, "Missing attendee: %u", unsigned((first ? b : a).value()));
        return false;
    }
    return first->conferenceRoom() == second->conferenceRoom();
}

}  // namespace media_controller_notifications

void ScreenSharingController::onAttendeeBroadcastStarted(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "onAttendeeBroadcastStarted sessionId = %u", unsigned(id.value()));
    const types::SessionId own = ownId();
    if (media_controller_notifications::sameRoom(meetingClient, id, own)) {
        if (id == own) {
            if (!(hasMedium() && isPresenter())) performStartPresentingSequence();
        } else if (isScreenSharingEnabled()) {
            performStartSharingSequence(id);
        }
        m_lastBroadcasterId = id;
    }
    Utils::WriteLock lock(m_xMutex);
    m_xPromotedId = types::SessionId();
    m_xPromoterId = types::SessionId();
}

void ScreenSharingController::onAttendeeBroadcastStopped(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (clearPromotion(id))
        if (auto* d = delegate()) d->screenSharingPromotionStopped(id);
    if (id != types::SessionId() && id == ownId()) {
        if (hasMedium() && isPresenter()) performStopPresentingSequence();
    } else if (id != types::SessionId() && id == getPresenterId()) {
        performStopSharingSequence(true);
    }
    if (m_lastBroadcasterId != types::SessionId() && m_lastBroadcasterId == id)
        m_lastBroadcasterId = types::SessionId();
}

void ScreenSharingController::onAttendeeBroadcastCanceled(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!clearPromotion(id) || id == ownId()) return;
    if (auto* d = delegate()) d->screenSharingPromotionCanceled(id);
}

void ScreenSharingController::onAttendeeBroadcastDenied(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    clearPromotion(id);
    if (auto* d = delegate()) {
        if (id == ownId()) {
            d->screenSharingStartFailed(0);
        } else {
            d->screenSharingPromotionFailed(0);
        }
    }
}

void ScreenSharingController::onAttendeeBroadcastTimeout(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    clearPromotion(id);
    if (auto* d = delegate()) {
        if (id == ownId()) {
            d->screenSharingPromotionAcceptanceTimeout();
        } else {
            d->screenSharingPromotionTimeout(id);
        }
    }
}

void ScreenSharingController::onAttendeeBroadcastHangup(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (id == types::SessionId() || id != getPresenterId() || getPromotedAttendeeId() == types::SessionId()) return;
    {
        Utils::WriteLock lock(m_xMutex);
        m_xPromotedId = types::SessionId();
        m_xPromoterId = types::SessionId();
    }
    m_proposedDirectorId = types::SessionId();
    if (auto* d = delegate()) d->screenSharingPromotionStopped(id);
}

void ScreenSharingController::onAttendeeBroadcastRevoked(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (id == types::SessionId() || id != ownId()) return;
    if (auto* d = delegate()) d->screenSharingRevoked(id);
    stopScreenSharing(false);
}

void ScreenSharingController::onAttendeeSubConferenceEnter(types::SessionId id, int room) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    if (own == types::SessionId() || id != own) return;
    LOGF(Log::EVT, "ScreenSharingController::onAttendeeSubConferenceEnter sessionId = %u room = %d",
         unsigned(id.value()), room);
    followOwnRoom(room);
}

void ScreenSharingController::onAttendeeSubConferenceLeave(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    if (own == types::SessionId() || id != own) return;
    LOGF(Log::EVT, "ScreenSharingController::onAttendeeSubConferenceLeave sessionId = %u room = %d",
         unsigned(id.value()), -1);
    followOwnRoom(-1);
}

void ScreenSharingController::followOwnRoom(int room) {
    const types::SessionId own = ownId();
    stopScreenSharing(true);
    const types::SessionId presenter = getScreenSharingPresenter(room, {own});
    LOGF(Log::INF, "ScreenSharingController::getScreenSharingPresenter = %u room = %d", unsigned(presenter.value()),
         room);
    if (presenter != types::SessionId()) {
        if (isScreenSharingEnabled()) performStartSharingSequence(presenter);
        m_lastBroadcasterId = presenter;
    }
    Utils::WriteLock lock(m_xMutex);
    m_xPromotedId = types::SessionId();
    m_xPromoterId = types::SessionId();
}

void ScreenSharingController::handleAttendeeDropped(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    bool promoted = false;
    {
        Utils::WriteLock lock(m_xMutex);
        if (id != types::SessionId() && m_xPromotedId == id) {
            m_xPromotedId = types::SessionId();
            promoted = true;
        }
    }
    if (promoted)
        if (auto* d = delegate()) d->screenSharingPromotionUserDropped(id);
    if (hasMedium() && id != types::SessionId() && id == m_lastPresenterId && !isPresenter()) {
        if (getPresenterId() != types::SessionId()) performStopSharingSequence(true);
        meetingClient->stopScreenSharingMedia();
    }
    if (m_lastBroadcasterId != types::SessionId() && m_lastBroadcasterId == id)
        m_lastBroadcasterId = types::SessionId();
    const types::SessionId director = getDirectorId();
    if (hasMedium() && director != types::SessionId() && director == id) {
        if (auto* d = delegate()) d->screenSharingDirectorPromoteStatus(getPresenterId(), director, 4);
        setDirectorId(types::SessionId());
    }
}

void ScreenSharingController::handleAttendeeMediaChanged(types::SessionId id, unsigned newFlags, unsigned oldFlags) {
    RZ_SS_DCHECK_SDK_THREAD();
    const unsigned medium = media_controller_notifications::kScreenSharingMedium;
    if (!(oldFlags & medium) || (newFlags & medium)) return;
    if (!hasMedium() || id == types::SessionId() || id != m_lastPresenterId || isPresenter()) return;
    if (getPresenterId() != types::SessionId()) performStopSharingSequence(true);
    meetingClient->stopScreenSharingMedia();
}

}  // namespace rz
