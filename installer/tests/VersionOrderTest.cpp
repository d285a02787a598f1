// The order of installed versions that decides the reset of stored permission decisions.
#include "cvn_installer/VersionOrder.h"

#include <gtest/gtest.h>

namespace version_order_test {

// The comparison is strict: equal versions give false both ways round, and "007" against "7" does
// too, as leading zeros add no value. A missing part sorts first, so "3.0" is below "3.0.1" and
// the empty text below "1".
TEST(VersionOrderTest, NumericRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool smaller;
    };
    // The last pair is 2^64 and 2^64 + 1, so runs beyond 64 bits must still compare exactly.
    const Case cases[] = {
        {"3.0.5451", "3.0.5452", true},
        {"3.0.5452", "3.0.5452", false},
        {"3.0.10000", "3.0.5452", false},
        {"2.26.4686", "2.26.4687", true},
        {"2.26.4687", "2.26.4687", false},
        {"2.9", "2.10", true},
        {"3.0", "3.0.1", true},
        {"3.0.1", "3.0", false},
        {"", "1", true},
        {"1", "", false},
        {"007", "7", false},
        {"7", "007", false},
        {"3.0.5452a", "3.0.5452b", true},
        {"1.a", "1.2", false},
        {"1.2", "1.a", true},
        {"18446744073709551616", "18446744073709551617", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Installer::isAppVersionSmallerThan(c.a, c.b), c.smaller) << c.a << " < " << c.b;
    }
}

// Pins the boundary versions that the table above tests from both sides.
TEST(VersionOrderTest, ReferenceVersionPerProduct) {
    EXPECT_EQ(Installer::referenceVersion(true), "3.0.5452");
    EXPECT_EQ(Installer::referenceVersion(false), "2.26.4687");
}

}  // namespace version_order_test
