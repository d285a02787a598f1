#pragma once

// The dial-in number list as the pages read it.
#include "Meeting/Calls/PhoneNumbers.h"

#include "cvn_platform_uikit/Value.h"

namespace sciter {
// "toll", "one_number", "premium", "toll_free"; every value outside 1 to 3 is "toll".
value setter(const NumberType& type);
}  // namespace sciter

namespace PhoneNumbers {
// {"isOneNumber", "allGroups": [{"country_name", "flag", "numbers": [{"type", "id", "dial_in_number",
// "display_name"}]}]}, keys in that order. Found by argument lookup, so a record holding the list writes it
// wherever the record writers are included.
sciter::value setter(const Info& info);
}  // namespace PhoneNumbers
