#include "Meeting/Attendee/AttendeeManager.h"

#include "Application/RURevodore.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/MeetingEvents.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

AttendeeManager::AttendeeManager(rz::types::SessionId self, const std::list<rz::types::SessionId>& known,
                                 MeetingEvents* events)
    : m_self(self), m_events(events), m_dialOut(std::make_shared<DialOutAttendeeManager>()) {
    for (const auto& id : known) m_attendees.emplace(id, std::make_shared<ConferenceAttendee>(id));
    if (!m_attendees.count(self)) m_attendees.emplace(self, std::make_shared<ConferenceAttendee>(self));
}

AttendeeManager::~AttendeeManager() { stop(); }

MeetingEvents& AttendeeManager::events() { return m_events ? *m_events : getMeetingEvents(); }

void AttendeeManager::start(bool /*waitingListHost*/) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_started) return;
    m_started = true;
    events().bundledAttendee.addListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
}

void AttendeeManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_started) return;
    m_started = false;
    events().bundledAttendee.removeListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getSelf() const {
    CVN_DCHECK_MAIN_THREAD();
    auto self = getAttendee(m_self);
    const auto session = RURevodore::instance().session();
    auto* feature = session ? session->attendees() : nullptr;
    const auto record = feature ? feature->getAttendee(m_self) : nullptr;
    if (self && record) {
        auto flags = self->flags();
        flags.mediaFlags = record->getMediaFlags();
        flags.extraRole = static_cast<uint32_t>(record->getExtraRole());
        self->setFlags(flags);
    }
    return self;
}

unsigned AttendeeManager::getVisualAttendeesCount() const {
    CVN_DCHECK_MAIN_THREAD();
    const bool ringing = m_dialOut && !m_dialOut->pendingNumber().empty();
    return getAttendeesCount() + (ringing ? 1u : 0u);
}

bool AttendeeManager::isSelfHost() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = RURevodore::instance().session();
    auto* feature = session ? session->attendees() : nullptr;
    const auto record = feature ? feature->getAttendee(m_self) : nullptr;
    if (!record) return false;
    const auto role = record->getRole();
    return role == rz::types::CallRole::Moderator || role == rz::types::CallRole::CoHost;
}

AttendeeManager::State AttendeeManager::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    State state;
    const auto session = RURevodore::instance().session();
    if (!session) return state;
    const auto attribute = session->getConferenceAttribute(rz::types::ConferenceAttributeType::ShowAttendees);
    state.showAttendees = attribute.textValue() == rz::meeting::ATTRIBUTE_VALUE_SHOW_ATTENDEES_ALL;
    return state;
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getAttendee(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_attendees.find(id);
    return it == m_attendees.end() ? nullptr : it->second;
}

void AttendeeManager::onAttendeeJoined(const rz::types::SessionId& id) {
    if (!m_attendees.emplace(id, std::make_shared<ConferenceAttendee>(id)).second) return;
    countChanged();
}

void AttendeeManager::onAttendeeLeft(const rz::types::SessionId& id) {
    // The local attendee stays known for the whole meeting.
    if (id == m_self || m_attendees.erase(id) == 0) return;
    countChanged();
}

void AttendeeManager::change(rz::types::SessionId id, ChangedReason reason,
                             const std::function<void(ConferenceAttendee::Flags&)>& edit) {
    auto attendee = getAttendee(id);
    if (!attendee) return;
    auto flags = attendee->flags();
    edit(flags);
    attendee->setFlags(flags);
    attendeeChanged(id, reason);
}

void AttendeeManager::onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) {
    change(id, MediaFlags, [&](auto& f) { f.mediaFlags = media; });
}

void AttendeeManager::onAttendeeMuteStateChanged(const rz::types::SessionId& id, rz::types::MutePolicy self,
                                                 rz::types::MutePolicy group, rz::types::MutePolicy moderator,
                                                 bool muted) {
    using rz::types::MutePolicy;
    change(id, MuteState, [&](auto& f) {
        f.muteActual = muted;
        f.muteSelf = self != MutePolicy::None;
        // A strict group or moderator mute is one the attendee cannot lift.
        f.muteStrict = muted && (group == MutePolicy::Strict || moderator == MutePolicy::Strict);
    });
}

void AttendeeManager::onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) {
    change(id, QARequest, [&](auto& f) { f.qaRequest = on; });
}

void AttendeeManager::onAttendeeQATalkChanged(const rz::types::SessionId& id, bool on) {
    change(id, QATalk, [&](auto& f) { f.qaTalk = on; });
}

void AttendeeManager::onAttendeeSubConferenceEnter(const rz::types::SessionId& id, int room) {
    change(id, SubConference, [&](auto& f) { f.room = room; });
}

void AttendeeManager::onAttendeeSubConferenceLeave(const rz::types::SessionId& id, int) {
    change(id, SubConference, [&](auto& f) { f.room = -1; });
}

std::shared_ptr<AttendeeManager> getAttendeeManager() {
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

}  // namespace Meeting::Attendee
