/*
 * Builds the invitation a user can copy, mail, dial or send to team-chat users during a meeting,
 * and reaches the rest of the application only through the function table in m_services. Copy and
 * mail share one cached text: when it is stale they start or join a load and leave a pending flag,
 * and onInvitationLoaded runs them again once the text is there. The box itself is opened by show
 * and hidden by stop, and between the two a signal connection follows the dial-out calls.
 * Functions in the table are tested before use, so an empty one skips its step.
 */
#include "Meeting/Invite/InMeetingInvite.h"

#include "Meeting/Attendee/IDialOutAttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Utils/Text/Util.h"
#include "Video/Layout/ViewMode.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <boost/locale/message.hpp>

namespace Meeting {

namespace {

// The English text is also the translation key: it goes through boost::locale::translate when the
// notification is made, so changing it here loses existing translations.
constexpr char kLoadFailedText[] = "Error obtaining invitation. Try again later.";

}  // namespace

InMeetingInvite::InMeetingInvite(std::shared_ptr<web::Subscription> subscription, InMeetingInviteServices services)
    : m_subscription(std::move(subscription)), m_services(std::move(services)) {}

// A connected slot holds a strong reference to this object, so the destructor runs only after that
// slot is gone. Disconnecting an empty or dead connection does nothing.
InMeetingInvite::~InMeetingInvite() { m_dialoutConnection.disconnect(); }

// Nothing is cached: the record is computed from the subscription at each call, so a changed
// dial-out policy or access code shows at once. The host flag comes first because both later
// queries depend on it.
InMeetingInvite::State InMeetingInvite::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    State state;
    if (!m_subscription) return state;
    const bool isHost = SubscriptionQuery::isHost(m_subscription);
    state.meeting_access_info = SubscriptionQuery::getMeetingAccessInfo(m_subscription, isHost);
    state.dialout_available = SubscriptionQuery::isDialoutAllowed(isHost, m_subscription);
    return state;
}

void InMeetingInvite::show(bool visible) {
    CVN_DCHECK_MAIN_THREAD();
    if (!visible) {
        stop();
        return;
    }
    if (m_services.showBox) m_services.showBox();
    // The box is shown again on a repeated call, but the calls are followed once; a second
    // connection would run onDialoutChanged twice for one call.
    if (m_dialoutConnection.connected()) return;
    auto dialout = m_services.dialout ? m_services.dialout() : nullptr;
    if (!dialout) return;
    // The strong reference keeps the box's handler alive until the box is hidden; hiding cuts it.
    m_dialoutConnection = dialout->connectCallStatus(
        [self = shared_from_this()](bool invite, DialoutCallStatus status) { self->onDialoutChanged(invite, status); });
}

// Serves both show(false) and the end of the session. Disconnecting also releases the slot's
// strong reference, without which the dial-out signal would keep this object alive.
void InMeetingInvite::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_dialoutConnection.disconnect();
    if (m_services.closeBox) m_services.closeBox();
}

void InMeetingInvite::onDialoutChanged(bool invite, DialoutCallStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    // Only the invited person's call closes the box; a call-me leaves it up.
    if (!invite || status != DialoutCallStatus::Started) return;
    // Hiding the box disconnects from the signal too, so later statuses of the same call no longer
    // arrive here.
    show(false);
    if (auto controller = m_services.meetingController ? m_services.meetingController() : nullptr)
        controller->toggleAttendeeList(true);
}

// A given source wins over the view mode. With an empty source, Compact gives "compact" and any
// other mode, None included, gives "main".
void InMeetingInvite::trackShow(const std::string& source) {
    CVN_DCHECK_MAIN_THREAD();
    std::string label = source;
    if (label.empty()) {
        const auto mode =
            m_services.viewMode ? static_cast<Video::ViewMode>(m_services.viewMode()) : Video::ViewMode::None;
        label = mode == Video::ViewMode::Compact ? "compact" : "main";
    }
    if (m_services.trackInMeetingEvent) m_services.trackInMeetingEvent("attendee_list_invite", label);
}

bool InMeetingInvite::showDialout(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    // Checked before anything is shown, so a refusal leaves the screen as it was.
    const bool available = getState().dialout_available;
    LOGF(Log::INF, "[InMeetingInvite] showDialout: %s dialout available: %d", number.c_str(), available ? 1 : 0);
    if (!available) return false;
    show(true);
    // The dialer event is posted, so it runs after this call has returned with the box already
    // requested. The task owns a copy of the number and a reference to this object, because the
    // caller's string may be gone by then.
    async::post([self = shared_from_this(), number] {
        if (self->m_services.notifyDialerChange) self->m_services.notifyDialerChange(Util::domesticPhoneNumber(number));
    });
    return true;
}

// The limit is exclusive: a text loaded at 5,000 ms is fresh at 34,999 ms and stale at 35,000 ms.
// The pointer is tested first because a load time of 0 would look fresh while the clock is still
// below 30,000 ms.
bool InMeetingInvite::hasFreshText() const {
    return m_invite && cvn::mainloop::nowMs() - m_loadTimeMs < kTextLifetimeMs;
}

// Runs both for the user and again from onInvitationLoaded. The second run finds a fresh text and
// clears the flag, so one request gives one copy.
void InMeetingInvite::copyToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    if (hasFreshText()) {
        m_pendingCopy = false;
        if (m_services.copyToClipboard) m_services.copyToClipboard(m_text);
        return;
    }
    loadInvitation();
    m_pendingCopy = true;
}

void InMeetingInvite::inviteByEmail() {
    CVN_DCHECK_MAIN_THREAD();
    if (hasFreshText()) {
        m_pendingEmail = false;
        openEmailClientWithInvitation();
        return;
    }
    loadInvitation();
    // The flag survives a failed load, so the mail opens after the next successful one, whoever
    // started it.
    m_pendingEmail = true;
}

// With the display name "Corvana" and the text "Join Q&A now" the link is "mailto:?subject=Corvana
// - New Meeting&body=Join%20Q%26A%20now". Unencoded, the ampersand in the text would end the body.
void InMeetingInvite::openEmailClientWithInvitation() {
    CVN_DCHECK_MAIN_THREAD();
    // Mail clients take the subject as written; only the body is encoded.
    const std::string link =
        "mailto:?subject=" + m_services.displayName + " - New Meeting" + "&body=" + URL::encode(m_text);
    if (m_services.openURL) m_services.openURL(link);
}

std::shared_ptr<WebAPI::TaskWSCall_getInvitation> InMeetingInvite::loadInvitation() {
    CVN_DCHECK_MAIN_THREAD();
    // Requests made while a load is running join it, so a copy followed by a mail costs one call
    // to the service.
    if (m_loadTask) return m_loadTask;
    auto task = std::make_shared<WebAPI::TaskWSCall_getInvitation>();
    m_loadTask = task;
    if (m_subscription) task->params.meeting_url = m_subscription->meeting_url;
    task->params.locale = m_services.language ? m_services.language() : std::string();
    // The service signs the request with the security code; the code itself never travels.
    auto controller = m_services.meetingController ? m_services.meetingController() : nullptr;
    if (auto* conference = controller ? controller->getConference() : nullptr)
        task->params.password = conference->securityCode;
    (*task)();
    async::add_task(task);
    // The callback owns both this object and the task, so the result can still be read if the
    // caller dropped the returned pointer.
    async::completionCallback(task, [self = shared_from_this(), task] { self->onInvitationLoaded(task); });
    return task;
}

void InMeetingInvite::onInvitationLoaded(const std::shared_ptr<WebAPI::TaskWSCall_getInvitation>& task) {
    // Released before the pending actions run, so a later stale text can start a new load. The
    // comparison keeps a newer task from being dropped by an older one's completion.
    if (m_loadTask == task) m_loadTask.reset();
    const auto& result = task->call.result;
    // A failure also discards an older text, so hasText turns false. The pending flags are left
    // set for the next load.
    if (result.status != WebAPI::Ok || !result.value) {
        m_invite.reset();
        m_text.clear();
        m_loadTimeMs = 0;
        LOGF(Log::WRN, "[InMeetingInvite] invitation load failed status=%d", static_cast<int>(result.status));
        if (m_services.notify) m_services.notify(boost::locale::translate(kLoadFailedText).str());
        return;
    }
    m_invite = result.value;
    // The text and its time must be stored before the pending actions: these check hasFreshText
    // and would otherwise ask for another load. The copy comes before the mail.
    m_text = m_invite->email_template;
    m_loadTimeMs = cvn::mainloop::nowMs();
    if (m_pendingCopy) copyToClipboard();
    if (m_pendingEmail) inviteByEmail();
}

void InMeetingInvite::copyNumberToClipboard(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.copyToClipboard) m_services.copyToClipboard(number);
}

// An empty code returns early, so it does not overwrite what the clipboard holds.
void InMeetingInvite::copyAccessCodeToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string code = getState().meeting_access_info.access_code;
    if (code.empty()) return;
    if (m_services.copyToClipboard) m_services.copyToClipboard(code);
}

// For "jane.doe" the result is {"meeting_url": "jane.doe"}; an address of a"b is written as
// "a\"b". The explicit sizes carry the whole string instead of stopping at a null character.
std::string InMeetingInvite::invitationPayload(const std::string& meetingUrl) {
    // A JSON writer quotes the address, so a quote or backslash in it cannot end the string early.
    rapidjson::StringBuffer quoted;
    rapidjson::Writer<rapidjson::StringBuffer> writer(quoted);
    writer.String(meetingUrl.data(), static_cast<rapidjson::SizeType>(meetingUrl.size()));
    return std::string("{\"meeting_url\": ") + std::string(quoted.GetString(), quoted.GetSize()) + "}";
}

void InMeetingInvite::inviteToMeeting(const std::vector<std::string>& userIds) {
    CVN_DCHECK_MAIN_THREAD();
    if (userIds.empty()) return;
    auto controller = m_services.meetingController ? m_services.meetingController() : nullptr;
    // Invitations need a conference and the InMeeting state; while the meeting is still starting
    // the call does nothing and reports nothing.
    if (!controller || !controller->getConference() || controller->getMeetingState() != InMeeting) return;
    auto manager = m_services.dialOutManager ? m_services.dialOutManager() : nullptr;
    if (!manager) return;
    std::vector<unsigned long long> ids;
    ids.reserve(userIds.size());
    for (const auto& id : userIds) ids.push_back(m_services.userId ? m_services.userId(id) : 0);
    manager->dialOut(ids, invitationPayload(m_subscription ? m_subscription->meeting_url : std::string()));
}

}  // namespace Meeting
