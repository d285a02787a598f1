/*
 * Builds the web-service lookups for joining a meeting; nothing is sent here, the caller gets
 * filled parameter records.
 */
#include "Meeting/Start/JoinQuery.h"

#include "Utils/Text/Util.h"
#include "WebAPI/Data/WebData.h"

namespace Meeting {

namespace {

rz::web::SubscriptionParameters byMeetingUrl(const std::string& meetingId) {
    rz::web::SubscriptionParameters p;
    p.use_cache = true;
    p.meeting_url = meetingId;
    return p;
}

}  // namespace

JoinSubscriptionQuery joinSubscriptionQuery(const std::string& meetingId) {
    JoinSubscriptionQuery query;
    const std::string number = Util::checkPhoneNumber(meetingId);
    // An empty number means the id is not phone-like, so the meeting URL is the sole query and
    // `alternative` stays unset.
    if (number.empty()) {
        query.primary = byMeetingUrl(meetingId);
        return query;
    }
    query.primary.use_cache = true;
    query.primary.dialin_number = number;
    // The fallback uses the id as typed, not the number derived from it.
    query.alternative = byMeetingUrl(meetingId);
    return query;
}

rz::web::EquipmentParameters equipmentQuery(const web::Number& dialInNumber) {
    rz::web::EquipmentParameters p;
    p.use_cache = true;
    p.phone_number = dialInNumber.dial_in_number;
    p.equipment_id = dialInNumber.id;
    return p;
}

}  // namespace Meeting
