/*
 * Shows three kinds of offer after a meeting and reports to tracking when one is shown and when it
 * is taken up. Each constructor notes whether the user was the host, which later chooses the
 * wording or the tracked value. Each display() builds a box whose answer callback does the offer's
 * action and calls displayNext() on the control. Only the upgrade offer can apply through
 * calcShouldDisplay(); the other two return false there, though UnloggedPopup still collects the
 * meeting's numbers in that call.
 */
#include "Meeting/PostMeetingPopup/impl/OfferPopups.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

constexpr int32_t kHostRole = 1;

const char* roleText(bool isHost) { return isHost ? "host" : "participant"; }

std::string translated(const PostMeetingPopupServices& s, const char* text) {
    return s.translate ? s.translate(text) : std::string(text);
}

void track(const PostMeetingPopupServices& s, const std::string& action, const std::string& label,
           const std::string& value) {
    if (s.track) s.track(action, label, value);
}

}  // namespace

// m_loggedIn is read through the member m_services, because the parameter has been moved from by
// then. This relies on m_services being declared before m_loggedIn in the class. The sign-in state
// is that of construction, not of display().
LimitedUpgradePopup::LimitedUpgradePopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                                         std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control),
      m_services(std::move(services)),
      m_isHost(info.role == kHostRole),
      m_loggedIn(m_services->isLoggedIn && m_services->isLoggedIn()) {}

bool LimitedUpgradePopup::calcShouldDisplay(const MeetingCompleteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    return info.endReason == "conference dropped by time limit";
}

void LimitedUpgradePopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    const auto& s = *m_services;
    // The host test comes first, so a host gets the upgrade text whether signed in or not; the
    // sign-in state only separates the two participant texts.
    const char* message =
        m_isHost     ? "We hope you enjoyed our service. Upgrade your account for unlimited meetings with video, "
                       "recording, and more."
        : m_loggedIn ? "We hope you are enjoying the Corvana Service. Click below to learn more on hosting conferences "
                       "with all of our great features and no time limit"
                     : "We hope you enjoyed our service. Sign up for an account and learn how you can host unlimited "
                       "meetings with video, recording, and more.";
    PopupBox box;
    box.type = PopupBoxType::limited_upgrade;
    box.title = translated(s, "Thank you");
    box.message = translated(s, message);
    box.answer = [self](const std::string& answer) {
        // The controller may be gone after this call, so what follows uses only the popup's own
        // members, which self keeps alive.
        self->m_control->displayNext();
        if (answer != "learn_more") return;
        const auto& services = *self->m_services;
        if (services.openWebLimitedUpgrade) services.openWebLimitedUpgrade(self->m_isHost);
        track(services, "pop_up_click", "40_min_limit", roleText(self->m_isHost));
    };
    if (s.showBox) s.showBox(std::move(box));
    track(s, "pop_up_shown", "40_min_limit", "");
}

LowARPUPopup::LowARPUPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                           std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_services(std::move(services)), m_isHost(info.role == kHostRole) {}

bool LowARPUPopup::calcShouldDisplay(const MeetingCompleteInfo&) { return false; }

void LowARPUPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    // Holds the popup until display() ends: should the box be answered inside showBox,
    // displayNext() drops the queue's reference while s and m_isHost are still needed below.
    auto self = shared_from_this();
    const auto& s = *m_services;
    // The stored run count starts again from zero with each display.
    if (s.setLastLowARPURuns) s.setLastLowARPURuns(0);
    PopupBox box;
    box.type = PopupBoxType::low_arpu_popup;
    // Without a subscription provider this is null, and lowARPUInfo is then asked with a null
    // subscription.
    const auto subscription = s.subscription ? s.subscription() : nullptr;
    box.lowARPUInfo = s.lowARPUInfo ? s.lowARPUInfo(subscription) : LowARPUInfo{};
    box.answer = [self](const std::string& answer) {
        if (answer == "true") track(*self->m_services, "pop_up_click", "low_arpu", roleText(self->m_isHost));
        self->m_control->displayNext();
    };
    if (s.showBox) s.showBox(std::move(box));
    track(s, "pop_up_shown", "low_arpu", roleText(m_isHost));
}

UnloggedPopup::UnloggedPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                             std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_services(std::move(services)), m_isHost(info.role == kHostRole) {}

bool UnloggedPopup::calcShouldDisplay(const MeetingCompleteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a conference both numbers stay 0. They are needed by the contribution link, so this
    // call matters to display() even though its result is false.
    if (info.conference) {
        conferenceId = info.conference->conferenceId;
        conferenceNumber = info.conference->conferenceNumber;
    }
    return false;
}

void UnloggedPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    const auto& s = *m_services;
    const auto subscription = s.subscription ? s.subscription() : nullptr;
    // The stored value is 1 after a contribution offer and 0 after a sign-up offer.
    const bool lastWasContribution = s.lastUnloggedPopup && s.lastUnloggedPopup() != 0;
    // Starting from 0 without the hasPWYC product, the first display offers a contribution and
    // stores 1, and the second offers sign-up and stores 0. With the product, sign-up is offered
    // each time and 0 is stored.
    const bool signup = lastWasContribution || (s.hasPWYC && s.hasPWYC(subscription));
    if (s.setLastUnloggedPopup) s.setLastUnloggedPopup(signup ? 0 : 1);
    // Copied into the callback, since the stored value has already been changed for the next turn
    // when the answer arrives.
    const std::string offer = signup ? "sign_up" : "one_time";
    PopupBox box;
    box.type = signup ? PopupBoxType::signup_popup : PopupBoxType::contribution_popup;
    box.answer = [self, offer](const std::string& answer) {
        const auto& services = *self->m_services;
        if (answer == "contribute") {
            // Has to come before displayNext(), after which m_control may no longer exist.
            self->m_control->toContributionPage(self->conferenceId, self->conferenceNumber);
            track(services, "pop_up_click", offer, roleText(self->m_isHost));
        } else if (answer == "signup") {
            track(services, "pop_up_click", offer, roleText(self->m_isHost));
        }
        self->m_control->displayNext();
    };
    if (s.showBox) s.showBox(std::move(box));
    track(s, "pop_up_shown", offer, roleText(m_isHost));
}

}  // namespace Meeting
