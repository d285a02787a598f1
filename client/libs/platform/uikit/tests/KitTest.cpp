/*
 * Checks how a kit answers its host, with no display, engine or page: loads served from an archive
 * packed in memory, window lifetime, events, debug lines and behaviours. The fixture gives each
 * case its own loop and kit and opens the archive after them. Posted events wait until a case runs
 * the loop by hand, so the order of delivery can be compared exactly. The last two tests call
 * plain functions for wildcards and JSON and need no fixture.
 */
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/TestKit.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using sciter::value;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class Win : public sciter::window {
public:
    explicit Win(unsigned flags) : sciter::window(flags) {
        bind();
        load_file(u"this://app/index.html");
    }
    // The count is shared by all windows of the process, so a case has to compare it with the
    // value it had at the start, not with zero.
    ~Win() override { ++destroyed; }
    static inline int destroyed = 0;
};

class KitTest : public ::testing::Test {
protected:
    KitTest() {
        // The run of 500 equal letters gives the archive something long and repetitive to restore,
        // and "Sub/Page.css" has capitals so that a request in lower case can be tried.
        archiveBytes = cvn::uikit::packArchive(
            {{"index.html", bytes("<html>" + std::string(500, 'i') + "</html>")}, {"Sub/Page.css", bytes("p{}")}});
        // The archive is opened on memory that archiveBytes owns. As a member, it is freed only
        // after the destructor's body has closed the archive.
        sciter::archive::instance().open(archiveBytes.data(), archiveBytes.size());
    }
    ~KitTest() override { sciter::archive::instance().close(); }

    cvn::mainloop::TestMainLoop loop;
    cvn::uikit::TestKit kit;
    std::vector<uint8_t> archiveBytes;
};

TEST_F(KitTest, StandardLoadDataAnswers) {
    sciter::om::hasset<Win> w(new Win(SW_TITLEBAR));
    struct Case {
        const char16_t* url;
        unsigned answer;
        const char* data;  // null: nothing handed over
    };
    const Case cases[] = {
        {u"this://app/index.html", LOAD_OK, "index"},       {u"this://app/INDEX.HTML", LOAD_OK, "index"},
        {u"this://app///sub/page.css", LOAD_OK, "p{}"},     {u"this://app/sub/page.css?v=2#top", LOAD_OK, "p{}"},
        {u"this://app/missing.png", LOAD_DISCARD, nullptr}, {u"res:default.css", LOAD_DISCARD, nullptr},
        {u"file:///etc/hosts", LOAD_OK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sciter::utf16_to_utf8(c.url));
        auto load = kit.requestResource(w->get_hwnd(), c.url);
        EXPECT_EQ(c.answer, load.answer);
        // Has to be an ASSERT, since the comparisons below read load.data and may do so only when
        // it holds something.
        ASSERT_EQ(c.data != nullptr, load.data.has_value());
        // "index" is short for the whole page text, which is too long for the table.
        if (c.data && std::string(c.data) == "index") {
            EXPECT_EQ(bytes("<html>" + std::string(500, 'i') + "</html>"), *load.data);
        } else if (c.data) {
            EXPECT_EQ(bytes(c.data), *load.data);
        }
    }
}

TEST_F(KitTest, WindowReferencesFollowTheNativeWindow) {
    const int destroyedBefore = Win::destroyed;
    auto* raw = new Win(SW_TITLEBAR | SW_TOOL);
    sciter::om::hasset<Win> holder(raw);
    HWINDOW hwnd = raw->get_hwnd();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(3, raw->ref_count());  // window, event handler, holder
    EXPECT_EQ(u"this://app/index.html", kit.info(hwnd).url);
    EXPECT_EQ(unsigned(SW_TITLEBAR | SW_TOOL), kit.info(hwnd).flags);

    // The refusal stops only a close by the user; the outright one below takes effect although it
    // is still set.
    kit.setRefuseClose(hwnd, true);
    kit.userClose(hwnd);
    EXPECT_TRUE(kit.info(hwnd).alive);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);  // outright
    EXPECT_FALSE(kit.info(hwnd).alive);
    EXPECT_EQ(nullptr, raw->get_hwnd());
    // The close gave back two of the three references counted above, the window's and the event
    // handler's. The object therefore outlives its native window until the holder lets go.
    EXPECT_EQ(1, raw->ref_count());  // the holder's, on top of the kit's
    EXPECT_EQ(destroyedBefore, Win::destroyed);
    holder = nullptr;
    EXPECT_EQ(destroyedBefore + 1, Win::destroyed);
}

TEST_F(KitTest, EventsReachSubscribedPagesSentOrPosted) {
    sciter::om::hasset<Win> a(new Win(SW_TITLEBAR));
    sciter::om::hasset<Win> b(new Win(SW_TITLEBAR));
    std::vector<std::string> seen;
    kit.onGlobalEvent(a->get_hwnd(), "screen-change", [&](const value& v) { seen.push_back("a:" + v.get_chars()); });
    kit.onGlobalEvent(b->get_hwnd(), "screen-change", [&](const value& v) { seen.push_back("b:" + v.get_chars()); });

    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = u"screen-change";
    evt.data = value("posted");
    // Posted first but delivered last, as it waits for the loop. evt is then reused with other
    // data, and the handlers still get "posted", so a posted event doesn't follow later changes to
    // evt.
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    evt.data = value("sent");
    ASSERT_TRUE(SciterFireEvent(&evt, false, nullptr));
    EXPECT_EQ((std::vector<std::string>{"a:sent", "b:sent"}), seen);
    EXPECT_EQ(1u, kit.pendingPostedEvents());
    loop.runPending();
    EXPECT_EQ((std::vector<std::string>{"a:sent", "b:sent", "a:posted", "b:posted"}), seen);

    evt.name = u"nobody-listens";
    SciterFireEvent(&evt, false, nullptr);
    // The sent, the posted and the unheard event are each recorded once, not once per window;
    // handledBy tells that nobody took the last.
    ASSERT_EQ(3u, kit.deliveredEvents().size());
    EXPECT_EQ(0u, kit.deliveredEvents().back().handledBy);
}

TEST_F(KitTest, DebugOutputWritesPrefixedLinesToStandardOutput) {
    sciter::debug_output out;
    out.setup();
    testing::internal::CaptureStdout();
    kit.debugOutput(OT_TIS, OS_ERROR, u"ReferenceError: x is not defined");
    // This text brings its own line end and the others don't, yet each must come out as exactly
    // one line.
    kit.debugOutput(OT_DOM, OS_INFO, u"hello\n");
    kit.debugOutput(OT_CSS, OS_WARNING, u"unknown property");
    kit.debugOutput(OT_CSSS, OS_INFO, u"\u00e9");
    EXPECT_EQ(
        "error:script: ReferenceError: x is not defined\ninfo:DOM: hello\nwarning:css: unknown property\n"
        "info:csss!: \xC3\xA9\n",
        testing::internal::GetCapturedStdout());
}

class Behavior : public sciter::event_handler {};

class Factory : public sciter::behavior_factory {
public:
    // Constructing a factory is enough to make it findable by name; the cases register nothing
    // further.
    Factory(const char* name, bool makes) : sciter::behavior_factory(name), makes(makes) {}
    sciter::event_handler* create(HELEMENT) override {
        // Counted even when nothing is made, so a case can tell a factory that was asked and
        // declined from one that was never asked.
        ++created;
        // The handler is a member of the factory, so it is valid only as long as the factory is.
        return makes ? &behavior : nullptr;
    }
    bool makes;
    int created = 0;
    Behavior behavior;
};

TEST_F(KitTest, BehavioursAreFoundByExactName) {
    Factory first("ui-window", true);
    Factory second("ui-window", true);
    Factory empty("ui-empty", false);
    sciter::om::hasset<Win> w(new Win(SW_TITLEBAR));
    void* tag = nullptr;
    EXPECT_NE(nullptr, kit.attachBehavior(w->get_hwnd(), "ui-window", &tag));
    EXPECT_EQ(&first.behavior, tag);
    // Of two factories with one name, the first constructed is used and the second isn't asked.
    EXPECT_EQ(0, second.created);
    EXPECT_EQ(nullptr, kit.attachBehavior(w->get_hwnd(), "UI-WINDOW", &tag));
    EXPECT_EQ(nullptr, kit.attachBehavior(w->get_hwnd(), "ui-empty", &tag));
    EXPECT_EQ(1, empty.created);
}

TEST(WildcardTest, MatchesTheKitsPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // "?" stands for exactly one character, so "a?c" fails on "ac", while "*" may stand for none,
    // as in "http*" on "http". In "*a*b*c" each star takes one x of "xaxbxc"; without the final c
    // nothing is left to match the pattern's end.
    const Case cases[] = {{"http*", "https://cdn.example/a.png", true},
                          {"http*", "http", true},
                          {"http*", "this://app/http", false},
                          {"res:*", "res:x", true},
                          {"this://app/*", "this://app/", true},
                          {"this://app/*", "this://ap", false},
                          {"a?c", "abc", true},
                          {"a?c", "ac", false},
                          {"v#", "v7", true},
                          {"v#", "vx", false},
                          {"[a-c]x", "bx", true},
                          {"[^a-c]x", "bx", false},
                          {"*a*b*c", "xaxbxc", true},
                          {"*a*b*c", "xaxbx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(c.match, sciter::wildcard_match(c.pattern, c.text));
    }
}

TEST(ValueJsonTest, JsonLiteralKeepsInsertionOrderAndEscapes) {
    struct Case {
        value v;
        std::string json;
    };
    value map;
    map.set_item("z", value(1));
    map.set_item("a", value("q\"\\\n"));
    // An undefined value drops its key from a map, but in the list below it is written as null, so
    // that the items after it keep their positions.
    map.set_item("gone", value());
    // Larger than a signed 32-bit integer can hold, so it must be written from the 64-bit value,
    // without wrapping to -1.
    map.set_item("big", value::make_int64(4294967295LL));
    value list;
    list.append(value(true));
    list.append(value::null());
    list.append(value());
    list.append(value(1.5));
    map.set_item("list", list);
    // The string is made with five characters, but its JSON ends at the zero after "ab". NaN has
    // no form in JSON and becomes null.
    const Case cases[] = {
        {map, R"({"z":1,"a":"q\"\\\n","big":4294967295,"list":[true,null,null,1.5]})"},
        {value(std::string("ab\0cd", 5)), R"("ab")"},
        {value(u"\u00e9\U0001F600"), "\"\u00e9\U0001F600\""},
        {value(std::nan("")), "null"},
        {value(), "null"},
        {value::make_map(), "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.v.to_json_literal(), c.json);
    }
}

}  // namespace
