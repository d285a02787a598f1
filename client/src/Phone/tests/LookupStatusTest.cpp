/*
 * Runs the lookup status parser over a table of inputs and compares both parts of the pair,
 * including parts that must stay untouched.
 */
#include "Phone/Tasks/NumberLookupListener.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lookup_status_test {

TEST(LookupStatusTest, ParsesStatusWordAndDetail) {
    struct Case {
        const char* status;
        const char* first;
        const char* second;
    };
    // The pair starts as ("old", "old"), so that a part left alone shows.
    const Case cases[] = {
        {"allow:sms", "allow", "sms"},
        {"deny", "deny", "old"},
        {"allow::sms", "allow", ""},
        {"allow:", "allow", ""},
        {"", "old", "old"},
        {":sms", "", "sms"},
        {"a:b:c", "a", "b"},
        {"blocked:subscription-upgrade-required:na", "blocked", "subscription-upgrade-required"},
    };
    // "deny" has no colon, so its second part stays "old", while "allow:" has an empty detail that
    // overwrites "old" with "".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh pair for each row, so a value left by an earlier row cannot pass for this one's
        // result.
        std::pair<std::string, std::string> parts{"old", "old"};
        Phone::NumberLookupListener::parseStatus(parts, c.status);
        EXPECT_EQ(parts.first, c.first);
        EXPECT_EQ(parts.second, c.second);
    }
}

}  // namespace lookup_status_test
