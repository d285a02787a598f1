/*
 * Turns a subscription's four lists of dial-in numbers into groups by country, ready to display.
 * Info::update does the work: it parses each id, picks a display format, groups by country name,
 * sorts each group and moves the country of the default number to the front. find and getDefault
 * only read that result, so they answer from the last update. getDefault relies on the order
 * update leaves: it takes the very first number without looking at the plan again.
 */
#include "Meeting/Calls/PhoneNumbers.h"

#include "WebAPI/Data/WebData.h"
#include "cvn_common/Log/Logger.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace PhoneNumbers {
namespace {

// Digits only, no sign, no blanks, at most 2^32-1. An id outside that cannot be matched by find.
boost::optional<uint32_t> parseNumberId(const std::string& text) {
    // Ten digits are enough for 4294967295, and the cap also keeps the 64-bit sum from
    // overflowing. 4294967296 passes here and is refused by the range check after the loop.
    // Leading zeros count towards the length.
    if (text.empty() || text.size() > 10) return boost::none;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return boost::none;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max()) return boost::none;
    return static_cast<uint32_t>(value);
}

// A host's country is compared by numeric id, anyone else's by the local country code.
bool inUsersCountry(const web::Number& number, const web::Subscription& subscription, bool isHost) {
    if (isHost) return number.country_id == SubscriptionQuery::valueFromString<int>(subscription.country_id, 0);
    return number.country_code == subscription.local_country_code;
}

// The reference number first, then the higher kind, then the plain text order.
bool numberBefore(const Number& a, const Number& b, const std::string& reference) {
    // Equal number strings skip the reference test: two records that both equal the reference
    // would otherwise each come before the other, an ordering std::stable_sort does not allow.
    if (a.dial_in_number != b.dial_in_number) {
        if (a.dial_in_number == reference) return true;
        if (b.dial_in_number == reference) return false;
    }
    if (a.type != b.type) return a.type > b.type;
    return a.dial_in_number < b.dial_in_number;
}

}  // namespace

void Info::update(std::shared_ptr<web::Subscription> subscription, bool isHost) {
    // Cleared before the null check, so an absent plan also wipes the numbers of the earlier one.
    allGroups.clear();
    isOneNumber = false;
    if (!subscription) return;
    const web::Subscription& plan = *subscription;
    const auto display = SubscriptionQuery::getDisplayDialInNumber(subscription, isHost);
    const web::Number& reference = display.second;

    const std::pair<const std::vector<web::Number>*, NumberType> lists[] = {
        {&plan.premium_toll_numbers, Premium},
        {&plan.toll_numbers, Toll},
        {&plan.toll_free_numbers, TollFree},
        {&plan.one_numbers, OneNumber},
    };
    std::map<std::string, NumberGroup> byCountry;
    for (const auto& [list, type] : lists) {
        for (size_t index = 0; index < list->size(); ++index) {
            const web::Number& record = (*list)[index];
            const auto id = parseNumberId(record.id);
            if (!id) {
                LOGF(Log::WRN, "[meeting] Dial-in number left out: id is not a 32-bit number, type=%d index=%zu",
                     static_cast<int>(type), index);
                continue;
            }
            Number number;
            number.type = type;
            number.id = *id;
            number.dial_in_number = record.dial_in_number;
            number.display_name =
                inUsersCountry(record, plan, isHost) ? record.in_country_format : record.international_format;
            auto found = byCountry.find(record.country_name);
            if (found == byCountry.end()) {
                NumberGroup group;
                group.country_name = record.country_name;
                group.flag = boost::algorithm::to_lower_copy(record.country_code);
                found = byCountry.emplace(record.country_name, std::move(group)).first;
            }
            found->second.numbers.push_back(std::move(number));
        }
    }

    const std::string& referenceNumber = reference.dial_in_number;
    for (auto& [name, group] : byCountry) {
        // Records with the same type and number compare equal; the stable sort keeps them in plan
        // order.
        std::stable_sort(group.numbers.begin(), group.numbers.end(),
                         [&](const Number& a, const Number& b) { return numberBefore(a, b, referenceNumber); });
        allGroups.push_back(std::move(group));
    }
    // The map already holds the names in byte order; only the reference country moves to the front.
    const auto first = std::find_if(allGroups.begin(), allGroups.end(),
                                    [&](const NumberGroup& g) { return g.country_name == reference.country_name; });
    // With groups A, B, C and C the reference country, the result is C, A, B: the others keep
    // their name order. Without a match the list stays as the map gave it.
    if (first != allGroups.end()) std::rotate(allGroups.begin(), first, first + 1);

    isOneNumber = display.first == OneNumber;
}

boost::optional<Number> Info::find(unsigned int id) const {
    for (const auto& group : allGroups) {
        for (const auto& number : group.numbers) {
            if (number.id == id) return number;
        }
    }
    return boost::none;
}

boost::optional<Number> Info::getDefault() const {
    if (allGroups.empty() || allGroups.front().numbers.empty()) return boost::none;
    return allGroups.front().numbers.front();
}

}  // namespace PhoneNumbers
