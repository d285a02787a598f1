#pragma once

#include "cvn_webservices/rz/web/Parameters.h"

#include <optional>
#include <string>

namespace web {
struct Number;
}

namespace Meeting {

// The subscription queries of a join by a typed meeting id: a phone-like id is first looked up as a dial-in number
// and, when that finds nothing, as a meeting URL; any other id only as a meeting URL. Both ask the web services to
// fill in the cached tokens. Any thread.
struct JoinSubscriptionQuery {
    rz::web::SubscriptionParameters primary;
    std::optional<rz::web::SubscriptionParameters> alternative;
};
JoinSubscriptionQuery joinSubscriptionQuery(const std::string& meetingId);

// The equipment query for a conference's dial-in number, with the cached tokens.
rz::web::EquipmentParameters equipmentQuery(const web::Number& dialInNumber);

}  // namespace Meeting
