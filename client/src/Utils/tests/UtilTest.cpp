/*
 * Pins down the text, phone number, file, digest and encoding helpers by example. The formatting
 * and phone tests evaluate their calls while a table is built and then compare it row by row, with
 * the wanted text as the trace. The others call the helpers directly, because they check
 * containers, exceptions or arguments changed in place.
 */
#include "Utils/Text/Util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

TEST(UtilTest, FormatsCodesPinsAndDurations) {
    struct Case {
        std::string got;
        const char* want;
    };
    // Access codes are cut into threes from the left, except that six digits stay whole: 11 digits
    // give "123-456-789-01". An empty PIN shows as four asterisks. Hours appear from 3600 seconds
    // on or when forced by the flag. Unescaping is a single pass, so "&amp;lt;" becomes "&lt;" and
    // not "<".
    const Case cases[] = {
        {Util::formatAccessCode("123456"), "123456"},
        {Util::formatAccessCode("12345"), "123-45"},
        {Util::formatAccessCode(""), ""},
        {Util::formatAccessCode("12"), "12"},
        {Util::formatAccessCode("123456789"), "123-456-789"},
        {Util::formatAccessCode("1234567"), "123-456-7"},
        {Util::formatAccessCode("12345678901"), "123-456-789-01"},
        {Util::formatPinWithHash(""), "****#"},
        {Util::formatPinWithHash("42"), "42#"},
        {Util::formatSyncPin("1234"), "#1234#"},
        {Util::formatSyncPin(""), "#****#"},
        {Util::formatSecTime_HH_MM_SS(0, false), "00:00"},
        {Util::formatSecTime_HH_MM_SS(59, false), "00:59"},
        {Util::formatSecTime_HH_MM_SS(3599, false), "59:59"},
        {Util::formatSecTime_HH_MM_SS(3600, false), "01:00:00"},
        {Util::formatSecTime_HH_MM_SS(61, true), "00:01:01"},
        {Util::formatSecTime_HH_MM_SS(360000, false), "100:00:00"},
        {Util::unescapeHtml("&amp;lt;x&gt;"), "&lt;x>"},
        {Util::unescapeHtml("&quot;&#39;&lt;"), "&quot;&#39;<"},
        {URL::encode("a b"), "a%20b"},
        {URL::encode("~/-._\xC3\xA9"), "~%2F-._%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(UtilTest, PhoneNumbers) {
    struct Case {
        std::string got;
        const char* want;
    };
    // Text with letters comes back unchanged from normalizePhoneNumber but empty from
    // checkPhoneNumber, which also rejects "123" as too short. The country code is dropped only
    // after a plus: "+44" goes, while a bare ten-digit number stays as it is.
    const Case cases[] = {
        {Util::normalizePhoneNumber("+1 (555) 123-45.67", false), "15551234567"},
        {Util::normalizePhoneNumber("+1 (555) 123-45.67", true), "+15551234567"},
        {Util::normalizePhoneNumber("", true), ""},
        {Util::normalizePhoneNumber("12ab", false), "12ab"},
        {Util::checkPhoneNumber("(123) 456"), "123456"},
        {Util::checkPhoneNumber("123"), ""},
        {Util::checkPhoneNumber("123a456"), ""},
        {Util::formatPhoneNumber("5551234567", false), "(555) 123-4567"},
        {Util::domesticPhoneNumber("+15551234567"), "5551234567"},
        {Util::domesticPhoneNumber("+442071234567"), "2071234567"},
        {Util::domesticPhoneNumber("5551234567"), "5551234567"},
        {Util::domesticPhoneNumber("+1"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(UtilTest, SplitsAndConvertsCase) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Util::split("ab,,cd", ","), (V{"ab", "", "cd"}));
    EXPECT_EQ(Util::split("", ","), (V{""}));
    // The second argument is a set of separator characters, not one separator string: both ";" and
    // " " split.
    EXPECT_EQ(Util::split("a;b c", "; "), (V{"a", "b", "c"}));
    // Bytes above 0x7F are not negative character codes to the case mapping.
    EXPECT_EQ(Util::toLowerCase("AbC\xC3\x89\xFF"), "abc\xC3\x89\xFF");
    EXPECT_EQ(Util::toUpperCase("aBc\xC3\xA9"), "ABC\xC3\xA9");
}

TEST(UtilTest, FilesDigestsAndWideText) {
    // The process id keeps test runs in parallel from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("cvn-util-" + std::to_string(::getpid()));
    // The explicit length carries the NUL and what follows it; a plain literal would end after
    // "abc".
    std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
    // Filled beforehand to show that load replaces the content, and that a missing file empties
    // it.
    std::vector<uint8_t> bytes{1, 2, 3};
    Binary::load(path, bytes);
    EXPECT_EQ(bytes.size(), 7u);
    std::filesystem::remove(path);
    Binary::load(path, bytes);
    EXPECT_TRUE(bytes.empty());

    // The digest is appended, so the prefix has to survive.
    std::string hex = "md5=";
    Binary::md5({'a', 'b', 'c'}, hex);
    EXPECT_EQ(hex, "md5=900150983cd24fb0d6963f7d28e17f72");

    EXPECT_EQ(Path::toString(Path::fromString("/a/b c")), "/a/b c");
    // Characters above U+FFFF become two surrogate units: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give D83D and lower ten DE00.
    EXPECT_EQ(Enc::utf8_to_wchar("a\xF0\x9F\x98\x80"), std::wstring(L"a\xD83D\xDE00"));
    EXPECT_EQ(Enc::wchar_to_utf8(L"a\xD83D\xDE00"), "a\xF0\x9F\x98\x80");
    // In order: a cut-off sequence, an overlong NUL, an encoded surrogate, a value above U+10FFFF
    // and a byte that UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Enc::utf8_to_wchar(bad), std::range_error);
    }
    // A low surrogate without its high one has no UTF-8 form.
    EXPECT_THROW(Enc::wchar_to_utf8(std::wstring(1, wchar_t(0xDC00))), std::range_error);
}

TEST(UtilTest, Names) {
    Names names{"", "ann@example.com"};
    EXPECT_EQ(names.getNotEmptyName(), "ann@example.com");
    // Merging fills only empty fields: the name is taken over, the email already set is kept.
    names.merge({"Ann", "other@example.com"});
    EXPECT_EQ(names.name, "Ann");
    EXPECT_EQ(names.email, "ann@example.com");
}

}  // namespace
