#pragma once

#include "Account/Plan/SubscriptionQuery.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace web {
struct Subscription;
}

// The dial-in numbers of a meeting as the lobby and the invitation show them. Plain values; main thread only.
namespace PhoneNumbers {

struct Number {
    // The plan's list the number came from.
    NumberType type = Toll;
    uint32_t id = 0;
    std::string dial_in_number;
    // The in-country format when the number lies in the user's country, else the international one.
    std::string display_name;
};

// The numbers of one country; never empty.
struct NumberGroup {
    std::string country_name;
    // The lower-cased country code of the first number added: the style class of the flag picture.
    std::string flag;
    std::vector<Number> numbers;
};

class Info {
public:
    // Rebuilds the list from the plan; the group of the number shown by default comes first, and that number first
    // within it. A number whose id is not an unsigned 32-bit decimal is left out (logged at WRN). An absent plan
    // gives the empty list.
    void update(std::shared_ptr<web::Subscription> subscription, bool isHost);
    // The first number with that id, groups and numbers in their order.
    boost::optional<Number> find(unsigned int id) const;
    // The first number of the first group.
    boost::optional<Number> getDefault() const;

    bool isOneNumber = false;
    std::vector<NumberGroup> allGroups;
};

}  // namespace PhoneNumbers
