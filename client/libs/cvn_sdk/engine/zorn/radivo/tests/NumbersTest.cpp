#include "cvn_radivo/SPC/Numbers.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <gtest/gtest.h>

namespace spc_numbers_test {

TEST(SpcNumbersTest, NormalisesAndFormatsNumbers) {
    struct Case {
        const char* text;
        const char* digits;
        size_t badLines;  // one FLT line per character that is neither digit nor separator
        bool formatted;
    };
    const Case cases[] = {
        {"+1 (555) 123-4567", "15551234567", 0, true},
        // The logger folds a repeated line, so the two bad characters differ here.
        {"555.123/4567", "5551234567", 2, false},
        {"+15551234567", "15551234567", 0, false},
        {"+1 555-123-4567", "15551234567", 0, true},
        {"15551234567", "15551234567", 0, false},
        {"+", "", 0, false},
        {"", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cvn::testing::LogCapture log;
        EXPECT_EQ(SPC::normalizePhoneNumber(c.text), c.digits);
        size_t bad = 0;
        for (const auto& line : log.lines())
            if (line.level == Log::FLT && line.text.find("SPC:: Bad chat") != std::string::npos) ++bad;
        EXPECT_EQ(bad, c.badLines);
        EXPECT_EQ(SPC::isNumberFormatted(c.text), c.formatted);
    }
    std::string out = "untouched";
    EXPECT_TRUE(SPC::tryFormatPhoneNumber("15551234567", out));
    EXPECT_EQ(out, "+1 555-123-4567");
    out = "untouched";
    for (const char* digits : {"5551234567", "25551234567", "155512345678", ""}) {
        EXPECT_FALSE(SPC::tryFormatPhoneNumber(digits, out)) << digits;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(SpcNumbersTest, DestinationsSliceTheirOwnText) {
    struct Case {
        const char* text;
        SPC::DestinationType type;
        const char* typeName;
        const char* target;
        const char* logLine;  // PNC, or null for none
    };
    const Case cases[] = {
        {"vmail:1234", SPC::DT_VMAIL, "vmail", "1234", nullptr},
        {"meeting:", SPC::DT_MEETING, "meeting", "", nullptr},
        {"gcconf:77:88", SPC::DT_GCCONF, "gcconf", "77:88", nullptr},
        {"cconf:9", SPC::DT_CCONF, "cconf", "9", nullptr},
        {"blocked:x", SPC::DT_BLOCKED, "blocked", "x", nullptr},
        {"MEETING:5", SPC::DT_NONE, "MEETING", "5", "SPC:: bad destination type [MEETING]"},
        {":5", SPC::DT_NONE, "", "", "SPC:: bad destination string [:5]"},
        {"meeting5", SPC::DT_NONE, "", "", "SPC:: bad destination string [meeting5]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cvn::testing::LogCapture log;
        SPC::Destination d;
        d.set(c.text);
        EXPECT_EQ(d.text(), c.text);
        EXPECT_EQ(d.type(), c.type);
        EXPECT_EQ(d.typeName().toString(), c.typeName);
        EXPECT_EQ(d.target().toString(), c.target);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(Log::PNC, c.logLine));
        }
        // Copies and moves point into their own text, never into the source's.
        SPC::Destination copy = d;
        SPC::Destination moved = std::move(d);
        d.set("vmail:zz");
        for (const SPC::Destination* x : {&copy, &moved}) {
            EXPECT_EQ(x->target().toString(), c.target);
            EXPECT_EQ(x->type(), c.type);
            if (x->target().size()) {
                EXPECT_TRUE(x->target().data() >= x->text().data() &&
                            x->target().data() <= x->text().data() + x->text().size());
            }
        }
    }
}

TEST(SpcNumbersTest, DestinationTypeNames) {
    for (auto type : {SPC::DT_CCONF, SPC::DT_VMAIL, SPC::DT_MEETING, SPC::DT_BLOCKED, SPC::DT_GCCONF})
        EXPECT_EQ(SPC::str2dt(SPC::dt2str(type).str()), type);
    cvn::testing::LogCapture log;
    EXPECT_EQ(SPC::dt2str(SPC::DestinationType(9)).str().toString(), "UNKNOWN");
    EXPECT_TRUE(log.contains(Log::PNC, "SPC:: Unknown call destination type: 9"));
    EXPECT_EQ(SPC::str2dt(Utils::EString("gcconf ")), SPC::DT_NONE);
}

TEST(SpcNumbersTest, ExtractsDigitsUpToTheDialSuffix) {
    using PhoneNumberLib::PhoneNumberUtils;
    struct Case {
        const char* text;
        bool keepPlus;
        const char* digits;
    };
    const Case cases[] = {
        {"555-1234,,123#", true, "5551234"},
        {"+1 (555) 123-4567", true, "+15551234567"},
        {"+1 (555) 123-4567", false, "15551234567"},
        {"+44 (0) 20 7123 4567*9", true, "+442071234567"},
        {"ext", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneNumberUtils::extractPhoneNumberDigits(c.text, c.keepPlus), c.digits) << c.text;
}

}  // namespace spc_numbers_test
