#include "cvn_platform_appkit/Desktop.h"

#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cvn::appkit {
namespace {

TEST(DesktopTest, FileUriIsAbsoluteAndEscaped) {
    EXPECT_EQ("file:///tmp/a%20b/%C3%A9%23.txt", fileURI("/tmp/a b/\xC3\xA9#.txt"));
    const std::string relative = fileURI("x.txt");
    EXPECT_EQ(0u, relative.rfind("file:///", 0));
    EXPECT_EQ(relative.size() - 6, relative.rfind("/x.txt"));
}

TEST(DesktopTest, UriEscapesDecodeOnlyToUtf8Text) {
    const struct {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"qa-plenaro://--join%20123%20-n%20Ann", "qa-plenaro://--join 123 -n Ann"},
        {"a%2Bb%25c", "a+b%c"},
        {"%C3%A9t%c3%a9", "\xC3\xA9t\xC3\xA9"},
        {"plain", "plain"},
        {"", ""},
        {"cut%2", std::nullopt},
        {"not%zzhex", std::nullopt},
        {"zero%00byte", std::nullopt},
        {"half%C3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoded, decodeURIEscapes(c.text)) << c.text;
}

TEST(DesktopTest, LanguageNamesFollowTheLocaleEnvironment) {
    ::setenv("LANGUAGE", "", 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    const auto names = languageNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("de_DE.UTF-8", names.front());
    EXPECT_EQ("C", names.back());
    ::unsetenv("LC_ALL");
}

// One process, one display: GTK binds to the first display it opens.
TEST(DesktopTest, ClipboardAndMonitorsOfAPrivateDisplay) {
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(1, monitorCount());
    const std::string text = "Meeting 123-456-789 \xE2\x80\x94 \xC3\xA9t\xC3\xA9";
    ASSERT_TRUE(setClipboardText(text));
    EXPECT_EQ(text, clipboardTextForTesting());
    ASSERT_TRUE(setClipboardText("second"));
    EXPECT_EQ("second", clipboardTextForTesting());
}

}  // namespace
}  // namespace cvn::appkit
