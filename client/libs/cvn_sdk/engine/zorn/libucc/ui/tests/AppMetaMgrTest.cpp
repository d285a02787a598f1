/*
 * Checks how JSON app metadata, holding either a list of links or one voicemail, is read, written
 * and edited. One test loads a table of texts into a single manager and looks at type, links,
 * voicemail and log; another writes links out and reads them back through a second manager. The
 * last one covers the static helpers, which change the links inside a metadata text in place and
 * leave its other keys alone.
 */
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvn::testing {
namespace app_meta_test {

using UCC::UI::AppMetaMgr;

// A text without "type" counts as links when it has "urls"; a "type" that is not supported rejects
// the whole text, even if it carries links as the "poll" row does.
TEST(AppMetaMgrTest, LoadReadsLinksAndVoicemailsAndRejectsOtherTypes) {
    struct Case {
        const char* text;
        uint32_t type;
        std::vector<std::string> urls;  // "url|title|description|img"
        int transcript;                 // -1: no voicemail
        // Null means that the row makes no claim about the log, not that the log must be empty.
        const char* log;                // a PNC line, or null
    };
    // Input that is partly wrong is still read: the 7 among the links is skipped, absent fields
    // become empty, and a voicemail type without its object yields a voicemail with an Unknown
    // transcript. Status names are case-sensitive, so "Ready" is Unknown too. The cut-off text in
    // the last row is reported by its length, 26 bytes.
    const Case cases[] = {
        {"", AppMetaMgr::None, {}, -1, nullptr},
        {R"({"urls":[{"url":"https://a.example","title":"A"},7]})",
         AppMetaMgr::Links,
         {"https://a.example|A||"},
         -1,
         nullptr},
        {R"({"urls":[{"url":"u1","title":"t","description":"d","img":"i"},{"url":"u2"}]})",
         AppMetaMgr::Links,
         {"u1|t|d|i", "u2|||"},
         -1,
         nullptr},
        {R"({"type":"voicemail","voicemail":{"id":"v1","url":"https://v","duration":42,"transcript_status":"ready",)"
         R"("transcript_url":"https://t"}})",
         AppMetaMgr::Voicemail,
         {},
         AppMetaMgr::VMInfo::Ready,
         nullptr},
        {R"({"type":"voicemail","voicemail":{"transcript_status":"Ready"}})",
         AppMetaMgr::Voicemail,
         {},
         AppMetaMgr::VMInfo::Unknown,
         nullptr},
        {R"({"type":"voicemail"})", AppMetaMgr::Voicemail, {}, AppMetaMgr::VMInfo::Unknown, nullptr},
        {R"({"type":"poll","urls":[{"url":"u"}]})",
         AppMetaMgr::None,
         {},
         -1,
         "UCC:: app meta type [poll] not supported"},
        {R"({"urls":[{"title":"secret")",
         AppMetaMgr::None,
         {},
         -1,
         "UCC::UI::AppMetaMgr fail parse APP META (26 bytes)"},
    };
    // One manager for every row: each load starts from nothing.
    AppMetaMgr manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A capture made anew for each row holds the lines of that row's load, so a message from
        // an earlier row cannot satisfy the check.
        LogCapture log;
        manager.load(c.text);
        EXPECT_EQ(manager.type(), c.type);
        std::vector<std::string> urls;
        // Joining the fields makes empty ones visible: a link with nothing but the address u2
        // reads "u2|||".
        for (const auto& u : manager.urls()) urls.push_back(u.url + "|" + u.title + "|" + u.description + "|" + u.img);
        EXPECT_EQ(urls, c.urls);
        if (c.transcript < 0) {
            EXPECT_EQ(manager.voicemail(), nullptr);
        } else {
            // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(manager.voicemail(), nullptr);
            EXPECT_EQ(manager.voicemail()->transcriptStatus, uint32_t(c.transcript));
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(Log::PNC, c.log));
        }
        // The cut-off text contains "secret", so this fails if the parse error quotes its input
        // instead of giving the size.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("secret"), std::string::npos) << "app meta is never logged: " << line.text;
        }
    }
    // Follows a load that failed, on the same manager, and checks that every voicemail field is
    // filled; the table compares just the transcript status.
    manager.load(R"({"type":"voicemail","voicemail":{"id":"v1","url":"https://v","duration":42,)"
                 R"("transcript_status":"pending","transcript_url":"https://t"}})");
    ASSERT_NE(manager.voicemail(), nullptr);
    const auto& vm = *manager.voicemail();
    EXPECT_EQ(vm.id, "v1");
    EXPECT_EQ(vm.url, "https://v");
    EXPECT_EQ(vm.duration, 42u);
    EXPECT_EQ(vm.transcriptStatus, uint32_t(AppMetaMgr::VMInfo::Pending));
    EXPECT_EQ(vm.transcriptUrl, "https://t");
}

TEST(AppMetaMgrTest, SerializeWritesOnlyTheLinksInTheirOrder) {
    AppMetaMgr manager;
    // The old content shows that serialize() replaces the string rather than appending to it, and
    // that no links give an empty text, not "{}".
    std::string out = "stale";
    manager.serialize(out);
    EXPECT_EQ(out, "");
    // The quotes inside the address must be escaped on writing; loading the text into a second
    // manager then has to restore them.
    manager.addURL({"https://a.example/?q=\"x\"", "A", "about a", "https://a.example/i.png"});
    manager.serialize(out);
    EXPECT_EQ(out, R"({"urls":[{"url":"https://a.example/?q=\"x\"","title":"A","description":"about a",)"
                   R"("img":"https://a.example/i.png"}]})");
    AppMetaMgr back;
    back.load(out);
    ASSERT_EQ(back.urls().size(), 1u);
    EXPECT_EQ(back.urls()[0].url, "https://a.example/?q=\"x\"");
}

// Both helpers edit the target in place. A target that cannot be parsed stays as it was, and a
// broken source counts as one without links.
TEST(AppMetaMgrTest, DropAndCopyChangeOnlyTheLinksOfATarget) {
    struct Case {
        const char* name;
        bool copy;
        const char* target;
        const char* source;
        const char* result;
    };
    // Copying replaces rather than merges: a source without links, or with an empty array, removes
    // those of the target. A target left with no keys becomes "" and not "{}", so
    // {"urls":[{"url":"u"}]} ends up empty while {"urls":[...],"k":1} ends as {"k":1}.
    const Case cases[] = {
        {"drop keeps the rest", false, R"({"urls":[{"url":"u"}],"k":1})", "", R"({"k":1})"},
        {"drop of nothing", false, "", "", ""},
        {"drop of a broken text", false, "not json", "", "not json"},
        {"copy without links leaves the rest", true, R"({"urls":[{"url":"u"}],"k":1})", R"({"x":2})", R"({"k":1})"},
        {"copy without links empties a links-only target", true, R"({"urls":[{"url":"u"}]})", R"({"x":2})", ""},
        {"copy brings the source's links", true, R"({"k":1})", R"({"urls":[{"url":"s"}]})",
         R"({"k":1,"urls":[{"url":"s"}]})"},
        {"copy into an empty target", true, "", R"({"urls":[{"url":"s"}]})", R"({"urls":[{"url":"s"}]})"},
        {"copy of an empty links array", true, R"({"urls":[{"url":"u"}],"k":1})", R"({"urls":[]})", R"({"k":1})"},
        {"copy from a broken source", true, R"({"k":1})", "{", R"({"k":1})"},
        {"copy into a broken target", true, "{", R"({"urls":[{"url":"s"}]})", "{"},
        {"copy of nothing", true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helpers write to their argument, so each row works on its own copy of the literal.
        std::string target = c.target;
        if (c.copy) {
            AppMetaMgr::copyURLS(target, c.source);
        } else {
            AppMetaMgr::dropURLS(target);
        }
        EXPECT_EQ(target, c.result);
    }
}

}  // namespace app_meta_test
}  // namespace cvn::testing
