// Arbitrary plan answers read into the dial-in number list, as a host and as a guest: no crash, and the list keeps
// its documented shape (no empty group, names unique, the default is the first number, find agrees).
#include "Account/IAccount.h"
#include "Meeting/Calls/PhoneNumbers.h"
#include "WebAPI/Data/WebDataFields.h"

#include "ServiceReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

std::shared_ptr<web::Subscription> readPlan(const std::string& body) {
    return cvn::testing::readReply<web::Subscription>(body, "subscription");
}

void check(const PhoneNumbers::Info& info) {
    std::set<std::string> names;
    for (const auto& group : info.allGroups) {
        if (group.numbers.empty()) std::abort();
        if (!names.insert(group.country_name).second) std::abort();
        for (const char c : group.flag) {
            if (c >= 'A' && c <= 'Z') std::abort();
        }
        for (const auto& number : group.numbers) {
            const auto found = info.find(number.id);
            if (!found) std::abort();
        }
    }
    const auto first = info.getDefault();
    if (bool(first) != !info.allGroups.empty()) std::abort();
    if (first && first->dial_in_number != info.allGroups.front().numbers.front().dial_in_number) std::abort();
}

}  // namespace

// The plan's rules reach the signed-in account only for queries this target does not make.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the guest's location country code, the rest the plan answer.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t eol = input.find('\n');
    const std::string location = eol == std::string::npos ? std::string() : input.substr(0, eol);
    auto plan = readPlan(eol == std::string::npos ? input : input.substr(eol + 1));
    if (!plan) return 0;
    plan->local_country_code = location;
    PhoneNumbers::Info info;
    for (const bool host : {true, false}) {
        info.update(plan, host);
        check(info);
    }
    info.update(nullptr, true);
    if (!info.allGroups.empty() || info.isOneNumber) std::abort();
    return 0;
}
