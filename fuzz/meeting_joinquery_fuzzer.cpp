// A typed meeting id and an arbitrary plan answer through the join's choice of queries: no crash, a phone-like id
// is looked up by its number first and by the id as typed second, any other id by the id alone, and the equipment
// query asks for the chosen dial-in number.
#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Start/JoinQuery.h"
#include "Utils/Text/Util.h"
#include "WebAPI/Data/WebDataFields.h"

#include "ServiceReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::shared_ptr<web::Subscription> readPlan(const std::string& body) {
    return cvn::testing::readReply<web::Subscription>(body, "subscription");
}

void checkQuery(const std::string& typed) {
    const auto q = Meeting::joinSubscriptionQuery(typed);
    if (!q.primary.use_cache || !q.primary.access_code.empty()) std::abort();
    const std::string number = Util::checkPhoneNumber(typed);
    if (number.empty()) {
        if (q.alternative || q.primary.meeting_url != typed || !q.primary.dialin_number.empty()) std::abort();
        return;
    }
    if (q.primary.dialin_number != number || !q.primary.meeting_url.empty()) std::abort();
    if (!q.alternative || !q.alternative->use_cache || q.alternative->meeting_url != typed ||
        !q.alternative->dialin_number.empty())
        std::abort();
}

}  // namespace

// The plan's rules reach the signed-in account only for the personal number, which this target leaves out.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the typed meeting id, the rest the plan answer.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t eol = input.find('\n');
    const std::string typed = eol == std::string::npos ? input : input.substr(0, eol);
    checkQuery(typed);
    if (eol == std::string::npos) return 0;
    auto plan = readPlan(input.substr(eol + 1));
    if (!plan) return 0;
    for (const bool host : {true, false}) {
        const web::Number number = SubscriptionQuery::getConferenceDialInNumber(plan, host);
        const auto p = Meeting::equipmentQuery(number);
        if (!p.use_cache || p.phone_number != number.dial_in_number || p.equipment_id != number.id) std::abort();
    }
    return 0;
}
