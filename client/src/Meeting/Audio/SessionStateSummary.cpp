/*
 * Turns Q&A and mute changes into notifications that are built late: a change stores its value,
 * sets a pending flag and pings the queue, and the text is chosen only when notify() is called.
 * Two changes of one kind before that call therefore leave only the last one to tell, while the
 * list of notices keeps both.
 */
#include "Meeting/Audio/SessionStateSummary.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Notifications/INotificationController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

namespace Meeting {

namespace {

// These texts are also the gettext keys; the log and m_notices keep them untranslated.
constexpr const char kQAStarted[] = "Q&A session has started";
constexpr const char kQAOver[] = "Q&A session is over";
constexpr const char kMuted[] = "You've been muted by host";
constexpr const char kUnmuted[] = "You have been unmuted by host";

}  // namespace

void SessionStateSummary::qaStateChanged(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    m_qaOn = on;
    m_qaPending = true;
    add(on ? kQAStarted : kQAOver);
}

void SessionStateSummary::muteStateChanged(bool muted) {
    CVN_DCHECK_MAIN_THREAD();
    m_mutedByOther = muted;
    m_mutePending = true;
    add(muted ? kMuted : kUnmuted);
}

void SessionStateSummary::add(const char* text) {
    if (m_stopped) return;
    LOGF(Log::INF, "[SessionStateSummary] %s", text);
    m_notices.emplace_back(text);
    // shared_from_this() throws when no shared pointer owns the object.
    if (auto* queue = Notifications::getNotifications()) queue->ping(shared_from_this());
}

std::shared_ptr<Notifications::Notification> SessionStateSummary::notify() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_stopped) return nullptr;
    return createNotification();
}

std::shared_ptr<Notifications::Notification> SessionStateSummary::createNotification() {
    const auto manager = Attendee::getAttendeeManager();
    // A missing attendee counts as a non-moderator in the main meeting.
    const auto self = manager ? manager->getSelf() : nullptr;
    // Below 1: the main meeting, not a breakout room.
    const bool mainMeeting = !self || self->conferenceRoom() < 1;
    std::string text;
    if (m_qaPending) {
        // Cleared even when the notice is withheld, so it cannot come up late after a change of
        // room.
        m_qaPending = false;
        const bool moderator = self && self->getRole() == rz::types::CallRole::Moderator;
        if (!moderator && mainMeeting) text = boost::locale::gettext(m_qaOn ? kQAStarted : kQAOver);
    } else if (m_mutePending) {
        m_mutePending = false;
        if (mainMeeting) text = boost::locale::gettext(m_mutedByOther ? kMuted : kUnmuted);
    }
    if (text.empty()) return nullptr;
    auto n = std::make_shared<Notifications::Notification>();
    n->text = std::move(text);
    n->sound = true;
    return n;
}

}  // namespace Meeting
