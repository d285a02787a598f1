// The calling-code table against libphonenumber's region data: a row names its region's code, or a longer code
// that begins with it (the area codes of the North American plan, Kazakhstan's 76 and 77, Vatican City's 39066,
// the Isle of Man, Cocos and Christmas Island). The rows listed below differ on purpose.
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <phonenumbers/phonenumberutil.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace phone_number_table_test {

TEST(PhoneNumberTableTest, RowsAgreeWithTheRegionDataOfLibphonenumber) {
    const auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    // Codes the region data gives otherwise or not at all: Vatican City's own 379, the former Netherlands
    // Antilles, Antarctica's 672, Pitcairn's satellite 870 and Saint Martin under 1599.
    const std::set<std::string> kept = {"VA 379", "AN 599", "AQ 672", "PN 870", "MF 1599"};
    std::set<std::string> differing;
    for (const auto& row : PhoneNumberLib::COUNTRY_CALLING_CODES) {
        const std::string code = std::to_string(row.callingCode);
        const int regional = util->GetCountryCodeForRegion(row.alpha2);
        const std::string expected = std::to_string(regional);
        if (regional != 0 && code.rfind(expected, 0) == 0) continue;
        differing.insert(row.alpha2 + " " + code);
    }
    EXPECT_EQ(differing, kept);
}

}  // namespace phone_number_table_test
