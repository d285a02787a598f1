/*
 * Keeps who may share the screen and whether the share button is visible or disabled, and signals
 * when that changes. startup() takes the plan, the attendees and the lobby, works out the whole
 * state and sends one event; later changes of role, lobby, policy or preview signal only if a
 * value moved. The apply and update helpers change m_state and return whether it moved, leaving
 * the event to their caller.
 */
#include "Meeting/ScreenSharingController.h"

#include "Account/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/ILobbyController.h"
#include "Meeting/IMeetingController.h"
#include "WebAPI/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

namespace Meeting {

namespace {

// The conference's attribute texts of the three policies, and the pages' names for them.
struct PolicyName {
    const char* page;
    const char* wire;
};
// Read in both directions: setSSPolicy() turns "team" into "ht", updatePolicy() turns "ht" back
// into "team".
constexpr PolicyName kPolicies[] = {{"host", "h"}, {"all", "hp"}, {"team", "ht"}};

}  // namespace

void ScreenSharingController::startup(std::shared_ptr<web::Subscription> subscription,
                                      std::shared_ptr<Attendee::AttendeeManager> attendees,
                                      rz::types::SessionId presenter, uint32_t painter) {
    CVN_DCHECK_MAIN_THREAD();
    m_subscription = std::move(subscription);
    m_attendees = std::move(attendees);
    m_presenter = presenter;
    m_painter = painter;
    m_started = true;
    m_state.managed = m_subscription && m_subscription->managed;
    if (m_attendees) {
        // The connection is ours and goes with us or at shutdown; the signal fires on this thread.
        m_attendeeConnection =
            m_attendees->connectAttendeeChanged([this](rz::types::SessionId id, Attendee::ChangedReason reason) {
                // Only the local attendee's role matters, because isSSAllowed() asks whether the
                // user is host.
                if (reason != Attendee::ChangedReason::Role || !m_attendees || id != m_attendees->getSelfId()) return;
                if (applyVisible()) notifyStateChanged(true);
            });
    }
    const auto meetings = getMeetingController();
    if (const auto lobby = meetings ? meetings->getLobby() : nullptr) {
        // The argument is ignored; applyDisabled() asks the lobby itself.
        m_lobbyConnection = lobby->connectVisibility([this](bool) {
            if (applyDisabled()) notifyStateChanged(true);
        });
    }
    // Results are dropped because one event follows in any case. applyVisible() is still needed:
    // updatePolicy() skips it when the policy has not moved.
    updatePolicy();
    applyVisible();
    applyDisabled();
    notifyStateChanged(true);
}

// m_state stays, so getState() keeps answering with the last values.
void ScreenSharingController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendeeConnection.disconnect();
    m_lobbyConnection.disconnect();
    m_attendees.reset();
    m_started = false;
}

// A host may share under any policy. For others "host" fails both comparisons and gives false.
bool ScreenSharingController::isSSAllowed() const {
    CVN_DCHECK_MAIN_THREAD();
    if (m_attendees && m_attendees->isSelfHost()) return true;
    if (m_state.ssPolicy == "all") return true;
    return m_state.ssPolicy == "team" && m_subscription && SubscriptionQuery::isTeamMember(m_subscription);
}

bool ScreenSharingController::applyVisible() {
    using Mode = State::Mode;
    const bool presenting = m_state.mode == Mode::PresentingScreen || m_state.mode == Mode::PresentingWhiteboard;
    // Someone already presenting keeps the button even after losing the right to share.
    const bool visible = isSSAllowed() || presenting;
    if (visible == m_state.visible) return false;
    m_state.visible = visible;
    return true;
}

bool ScreenSharingController::applyDisabled() {
    const auto meetings = getMeetingController();
    const auto lobby = meetings ? meetings->getLobby() : nullptr;
    // No meeting or no lobby counts as enabled.
    const bool disabled = lobby && lobby->isShown();
    if (disabled == m_state.disabled) return false;
    m_state.disabled = disabled;
    return true;
}

void ScreenSharingController::setSSPolicy(const std::string& policy) {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& p : kPolicies) {
        if (policy != p.page) continue;
        if (m_conference.setAttribute) m_conference.setAttribute(rz::meeting::ATTRIBUTE_SCREEN_SHARING_POLICY, p.wire);
        // Reads the attribute back, so the state follows the conference's text and not the
        // request.
        readPolicy();
        return;
    }
    LOGF(Log::FLT, "Unknown screensharing policy (%s)", policy.c_str());
}

void ScreenSharingController::readPolicy() {
    CVN_DCHECK_MAIN_THREAD();
    if (updatePolicy()) notifyStateChanged(true);
}

// A text outside the table keeps the last policy and returns false.
bool ScreenSharingController::updatePolicy() {
    if (!m_conference.policy) return false;
    const std::string wire = m_conference.policy();
    for (const auto& p : kPolicies) {
        if (wire != p.wire) continue;
        if (m_state.ssPolicy == p.page) return false;
        m_state.ssPolicy = p.page;
        applyVisible();
        return true;
    }
    return false;
}

// The two flags are compared separately, so repeating a value sends neither event.
void ScreenSharingController::enablePreview(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.previewEnabled != enabled) {
        m_state.previewEnabled = enabled;
        notifyStateChanged(true);
    }
    if (m_state.previewWindowShown != enabled) {
        m_state.previewWindowShown = enabled;
        notifyUI("preview-window-change");
    }
}

}  // namespace Meeting
