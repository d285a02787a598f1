/*
 * Converts the dial-in list to script values: the adapted structs let one generic writer walk the
 * list, its groups and their numbers, with the type setter supplying each number's kind as a
 * string.
 */
#include "Meeting/Calls/PhoneNumbersScript.h"

// After the kind's converter: the record writers find it by ordinary lookup.
#include "cvn_platform_uikit/ValueFieldSetter.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(PhoneNumbers::Number, type, id, dial_in_number, display_name)
BOOST_FUSION_ADAPT_STRUCT(PhoneNumbers::NumberGroup, country_name, flag, numbers)
BOOST_FUSION_ADAPT_STRUCT(PhoneNumbers::Info, isOneNumber, allGroups)

namespace sciter {

value setter(const NumberType& type) {
    // Toll has no case of its own: it shares default with values that match no case.
    switch (static_cast<int32_t>(type)) {
        case OneNumber:
            return value("one_number");
        case Premium:
            return value("premium");
        case TollFree:
            return value("toll_free");
        default:
            return value("toll");
    }
}

}  // namespace sciter

namespace PhoneNumbers {

sciter::value setter(const Info& info) { return sciter::serialization::toValue(info); }

}  // namespace PhoneNumbers
