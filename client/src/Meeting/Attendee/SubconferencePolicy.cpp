#include "Meeting/Attendee/SubconferencePolicy.h"

#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace Meeting::Attendee {

namespace {
IConference* policyConference() {
    const auto controller = getMeetingController();
    return controller ? controller->getConference() : nullptr;
}
}  // namespace

SubconferencePolicy::SubconferencePolicy(MeetingEvents* events) : m_events(events ? events : &getMeetingEvents()) {
    assignFromSubscription();
    m_events->session.addListener(this);
}

SubconferencePolicy::~SubconferencePolicy() { m_events->session.removeListener(this); }

void SubconferencePolicy::assignFromSubscription() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = policyConference();
    const auto subscription = conference ? conference->getSubscription() : nullptr;
    const std::string text =
        subscription ? boost::algorithm::to_lower_copy(subscription->audio_attrs.conference_subconf_policy) : "";
    LOGF(Log::EVT, "[rooms] policy from subscription : %s", text.c_str());
    m_hostsMaySwitch = text == "all" || text == "host";
    m_attendeesMaySwitch = text == "all";
}

void SubconferencePolicy::updateValue(bool allowAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = policyConference())
        conference->setAttribute(rz::meeting::ATTRIBUTE_SUBCONFERENCE_POLICY, allowAttendees ? "hpl" : "h");
}

bool SubconferencePolicy::isAllowAttendeesSwitchRooms() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendeesMaySwitch;
}

bool SubconferencePolicy::isAllowMeSwitchRoom(bool self) const {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = policyConference();
    if (conference && conference->isHost()) return m_hostsMaySwitch;
    if (!self || !m_attendeesMaySwitch) return false;
    const auto rooms = getRooms();
    return rooms && rooms->hasRooms();
}

void SubconferencePolicy::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    if (attribute.type() != rz::types::ConferenceAttributeType::SubConferencePolicy) return;
    const uint32_t n = attribute.numericValue() != rz::meeting::ATTRIBUTE_VALUE_UNREAD
                           ? attribute.numericValue()
                           : rz::meeting::details::getParsedValue(attribute.type(), attribute.textValue()).value_or(0);
    LOGF(Log::EVT, "[rooms] policy from notification %u", n);
    m_hostsMaySwitch = n != 0;
    m_attendeesMaySwitch = n >= 2;
}

}  // namespace Meeting::Attendee
