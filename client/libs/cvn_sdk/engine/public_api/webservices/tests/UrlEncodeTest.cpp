#include "cvn_webservices/rz/UrlEncode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(UrlEncodeTest, EncodesEverythingButTheUnreservedSet) {
    struct Case {
        std::string value;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"/", "%2F"},
        {":", "%3A"},
        {"+", "%2B"},
        {"%", "%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"?#&=", "%3F%23%26%3D"},
        {"../x", "..%2Fx"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7F\xFF", "%7F%FF"},
        {"my meeting/42?x#y", "my%20meeting%2F42%3Fx%23y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(rz::url_encode(c.value), c.encoded);
    }
}

TEST(UrlEncodeTest, DoesNotDependOnTheProcessLocale) {
    // Whatever locale the process runs under (this machine has no en_US), encoding stays on.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string restore = saved ? saved : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(rz::url_encode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(rz::url_encode("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    std::setlocale(LC_ALL, restore.c_str());
}

}  // namespace
