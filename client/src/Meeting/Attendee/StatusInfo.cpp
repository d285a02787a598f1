#include "Meeting/Attendee/StatusInfo.h"

#include "I18n/Text/SafeFormat.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

namespace {
constexpr size_t kNamedAtMost = 5;
}

void StatusInfo::queryNames() {
    CVN_DCHECK_MAIN_THREAD();
    if (ids.size() > kNamedAtMost) return;
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return;
    auto* feature = session->attendees();
    if (!feature) return;
    for (const auto& id : ids) {
        const auto attendee = feature->getBridgeAttendee(id);
        if (!attendee) continue;
        if (attendee->isBroadcaster()) {
            names.emplace_back("Broadcaster");
        } else if (attendee->getRole() != rz::types::CallRole::Moderator) {
            names.push_back(attendee->getPrimaryIdentifier());
        }
    }
}

std::string StatusInfo::getMessage(const char* one, const char* several, const char* many) const {
    CVN_DCHECK_MAIN_THREAD();
    const size_t n = ids.size();
    if (n == 1)
        return (boost::locale::safe_gettext_format(one) % (names.empty() ? std::string() : names.front())).str();
    if (n > kNamedAtMost) return (boost::locale::safe_gettext_format(many) % static_cast<unsigned>(n)).str();
    return (boost::locale::safe_gettext_format(several) % getAllNamesWithComma()).str();
}

std::string StatusInfo::getAllNamesWithComma() const {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += names[i];
    }
    return joined;
}

}  // namespace Meeting
