/*
 * Runs the input checks for names, emails, passwords, meeting IDs and dial numbers through one
 * table, and trimming through another. The cases sit mostly at the edges of each rule, so a
 * changed length or character set shows up as a named row.
 */
#include "Utils/Text/Validation.h"

#include <gtest/gtest.h>

namespace {

TEST(ValidationTest, Checks) {
    struct Case {
        const char* what;
        // The checks share this signature, which lets one loop run them all.
        bool (*check)(const std::string&);
        std::string text;
        bool valid;
    };
    // Lengths are tested on both sides of a bound: 64 and 65 for passwords, 32 and 33 for meeting
    // IDs, 3, 4, 15 and 16 for dial numbers. A password needs at least one character that is not
    // blank, and the lone byte 0xA0 counts as one. An empty name is valid, but an empty password
    // or meeting ID is not. The NUL case gives its length, since the literal alone would stop at
    // "a" and pass.
    const Case cases[] = {
        {"name empty", Validation::nameValid, "", true},
        {"name accents", Validation::nameValid, "Ren\xC3\xA9\xE2\x80\x99s", true},
        {"name colon", Validation::nameValid, "a:b", true},
        {"name slash", Validation::nameValid, "a/b", false},
        {"name comma", Validation::nameValid, "a,b", false},
        {"name tab", Validation::nameValid, "a\tb", false},
        {"name emoji", Validation::nameValid, "a\xF0\x9F\x98\x80", false},
        {"name 0xFF", Validation::nameValid, "a\xFF", false},
        {"name NUL", Validation::nameValid, std::string("a\0b", 3), false},
        {"email short", Validation::emailValid, "a@b.cd", true},
        {"email digits tld", Validation::emailValid, "a@b.123", true},
        {"email literal", Validation::emailValid, "a@[1.2.3.4]", true},
        {"email angle", Validation::emailValid, "Ann <a@b.cd>", false},
        {"email words", Validation::emailValid, "ann smith@b.cd", true},
        {"email no local", Validation::emailValid, "@b.cd", false},
        {"email no dot", Validation::emailValid, "a@bcd", false},
        {"email 21 letters", Validation::emailValid, "a@b." + std::string(21, 'c'), false},
        {"email non-ascii", Validation::emailValid, "\xC3\xA9@b.cd", false},
        {"password empty", Validation::passwordValid, "", false},
        {"password blank", Validation::passwordValid, " ", false},
        {"password letter", Validation::passwordValid, " a ", true},
        {"password 64", Validation::passwordValid, std::string(64, 'x'), true},
        {"password 65", Validation::passwordValid, std::string(65, 'x'), false},
        {"password blanks and tab", Validation::passwordValid, "   \t", false},
        {"password high byte", Validation::passwordValid, "\xA0", true},
        {"meeting empty", Validation::meetingIdValid, "", false},
        {"meeting 32", Validation::meetingIdValid, std::string(32, '1'), true},
        {"meeting 33", Validation::meetingIdValid, std::string(33, '1'), false},
        {"dial 3", Validation::dialNumberValid, "123", false},
        {"dial 4", Validation::dialNumberValid, "1234", true},
        {"dial 15", Validation::dialNumberValid, std::string(15, '9'), true},
        {"dial 16", Validation::dialNumberValid, std::string(16, '9'), false},
        {"dial plus", Validation::dialNumberValid, "+1234", false},
        {"dial blank", Validation::dialNumberValid, "12 34", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.check(c.text), c.valid);
    }
}

TEST(ValidationTest, TrimRemovesAsciiBlanksAtBothEnds) {
    struct Case {
        std::string text;
        const char* want;
    };
    // The last row is a no-break space in UTF-8: neither of its bytes is an ASCII blank, so it has
    // to stay.
    const Case cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"\t\n\v\f\r x\r\n", "x"}, {"\xC2\xA0x", "\xC2\xA0x"}};
    // Copied on purpose: trim changes its argument, and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.want);
        Validation::trim(c.text);
        EXPECT_EQ(c.text, c.want);
    }
}

}  // namespace
