/*
 * Checks how the decision service's JSON becomes a PopupWebData: a full answer fills the nested
 * fields, odd or broken input is pinned down in a table, and a root key selects the member to read
 * from. Two kinds of trouble are kept apart. Text that is not valid JSON makes fromJSON return
 * false, while a value that can't be converted is logged and costs its ad, yet the call still
 * returns true. A caller therefore has to look at the ads as well as at the result.
 */
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace popup_web_data_test {

using web::PopupWebData;

// The second ad holds just a uid and a type, and the horizontal image just a media URL, so the
// complete answer also shows that absent members don't stop the reading.
constexpr char kFullAnswer[] = R"({"ads":[{"uid":"ad-1","categories":["post_meeting_popups","x"],"content":{
  "type":"image","title":"T","text":"X","button_text":"Go","tags":{"site_tag":"st"},
  "image":{"desktop_vertical":{"impression_pixel":"https://p.example/i.gif","link":"https://ad.example/",
    "alt":"a","target":"_blank","media_file":{"ext":"png","width":300,"height":600,"url":"https://m.example/1.png",
    "mime":"image/png"},"media_file_x2":{"url":"https://m.example/2.png","width":600,"height":1200}},
  "desktop_horizontal":{"media_file":{"url":"https://m.example/h.png"}}}}},
  {"uid":"ad-2","content":{"type":"signup"}}]})";

TEST(PopupWebDataTest, ReadsACompleteAnswerIntoEveryField) {
    PopupWebData answer;
    ASSERT_TRUE(web::fromJSON(kFullAnswer, answer, ""));
    // Stops the test on a wrong count, since the checks below index into the list.
    ASSERT_EQ(answer.ads.size(), 2u);
    const auto& ad = answer.ads[0];
    EXPECT_EQ(ad.uid, "ad-1");
    EXPECT_EQ(ad.categories, (std::vector<std::string>{"post_meeting_popups", "x"}));
    EXPECT_EQ(ad.content.type, "image");
    EXPECT_EQ(ad.content.button_text, "Go");
    EXPECT_EQ(ad.content.tags.site_tag, "st");
    const auto& vertical = ad.content.image.desktop_vertical;
    EXPECT_EQ(vertical.impression_pixel, "https://p.example/i.gif");
    EXPECT_EQ(vertical.link, "https://ad.example/");
    EXPECT_EQ(vertical.target, "_blank");
    EXPECT_EQ(vertical.media_file.width, 300);
    EXPECT_EQ(vertical.media_file.height, 600);
    EXPECT_EQ(vertical.media_file.mime, "image/png");
    EXPECT_EQ(vertical.media_file_x2.url, "https://m.example/2.png");
    EXPECT_EQ(ad.content.image.desktop_horizontal.media_file.url, "https://m.example/h.png");
    EXPECT_EQ(answer.ads[1].content.type, "signup");
}

// Each row: the answer, whether it reads, the ads it gives, what the first ad holds, and the log line.
TEST(PopupWebDataTest, ConversionEdges) {
    struct Case {
        const char* name;
        const char* body;
        bool reads;
        size_t ads;
        std::string uid;
        std::string siteTag;
        int width;
        size_t categories;
        // Null skips the log check; it does not claim that nothing is logged.
        const char* logged;
    };
    // A bad value deep inside an ad drops the whole ad, as with the text width, where ad a before
    // it stays. A wrong container is milder: text for categories or an array for tags is passed
    // over and the ad is kept. An integer uid of 42 becomes the text 42, but -42 is refused. The
    // width 4294967296 is 2 to the power 32, one more than 32 unsigned bits hold, and is refused
    // rather than cut to 0.
    const Case cases[] = {
        {"text width",
         R"({"ads":[{"uid":"a"},{"content":{"image":{"desktop_vertical":{"media_file":{"width":"9"}}}}}]})", true, 1,
         "a", "", 0, 0, "JSON converting error: \"width\" is wrong type"},
        {"integer uid", R"({"ads":[{"uid":42}]})", true, 1, "42", "", 0, 0, nullptr},
        {"negative uid", R"({"ads":[{"uid":-42}]})", true, 0, "", "", 0, 0,
         "JSON converting error: \"uid\" is not a string "},
        {"categories as text", R"({"ads":[{"uid":"a","categories":"x"}]})", true, 1, "a", "", 0, 0, nullptr},
        {"tags as array", R"({"ads":[{"uid":"a","content":{"tags":["s"]}}]})", true, 1, "a", "", 0, 0, nullptr},
        {"width beyond 32 bits",
         R"({"ads":[{"content":{"image":{"desktop_vertical":{"media_file":{"width":4294967296}}}}}]})", true, 0, "", "",
         0, 0, "JSON converting error: \"width\" is wrong type"},
        {"null document", "null", true, 0, "", "", 0, 0, nullptr},
        {"no ads", R"({"other":1})", true, 0, "", "", 0, 0, nullptr},
        {"ads null", R"({"ads":null})", true, 0, "", "", 0, 0, nullptr},
        {"trailing text", R"({"ads":[]} x)", false, 0, "", "", 0, 0,
         "JSON parse error: The document root must not be followed by other values."},
        {"empty body", "", false, 0, "", "", 0, 0, "JSON parse error: The document is empty. at position: 0"},
        {"not JSON", "<html>", false, 0, "", "", 0, 0, "JSON parse error: "},
        {"site tag", R"({"ads":[{"content":{"tags":{"site_tag":"s1"}},"uid":"u"}]})", true, 1, "u", "s1", 0, 0,
         nullptr},
        {"first key wins", R"({"ads":[{"uid":"first","uid":"second","categories":["a","b"]}]})", true, 1, "first", "",
         0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the parse, so a message from an earlier row can't
        // match.
        cvn::testing::LogCapture log;
        PopupWebData answer;
        // A null document, a missing ads list and a null one all read as success with no ads. With
        // a key given twice, the first value is the one kept.
        EXPECT_EQ(web::fromJSON(c.body, answer, ""), c.reads);
        ASSERT_EQ(answer.ads.size(), c.ads);
        if (c.ads != 0) {
            EXPECT_EQ(answer.ads[0].uid, c.uid);
            EXPECT_EQ(answer.ads[0].content.tags.site_tag, c.siteTag);
            // Expected to be 0 in all rows, as no ad that is kept has a width.
            EXPECT_EQ(answer.ads[0].content.image.desktop_vertical.media_file.width, c.width);
            EXPECT_EQ(answer.ads[0].categories.size(), c.categories);
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
    }
}

// Both levels hold an ads list: with the key popup the inner one is read, giving in, and the outer
// one with out is ignored.
TEST(PopupWebDataTest, RootKeyPicksTheMember) {
    PopupWebData answer;
    ASSERT_TRUE(web::fromJSON(R"({"popup":{"ads":[{"uid":"in"}]},"ads":[{"uid":"out"}]})", answer, "popup"));
    ASSERT_EQ(answer.ads.size(), 1u);
    EXPECT_EQ(answer.ads[0].uid, "in");
}

}  // namespace popup_web_data_test
