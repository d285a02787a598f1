/*
 * Runs the same cases against two kits, one driving a real WebKit page and one without an engine,
 * so that both are held to one behaviour. A page calls into a native probe object, which keeps
 * what it was told as text notes; the cases then run the main loop until the expected notes are
 * there and compare them. With the engine-less kit the fixture makes the page's calls itself. The
 * display, loop, kit, archive and global asset have to be set up in that order before a window
 * opens, and teardown lets go of the window first and the loop last.
 */
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
extern const unsigned char conformancePage[];
extern const size_t conformancePage_size;
}  // namespace cvn::testing

namespace {

using sciter::value;

// What the page sees as ScriptOM.probe: calls, a writable property and the page's notes.
class ConformanceProbe : public sciter::om::asset<ConformanceProbe> {
public:
    int add(int a, int b) { return a + b; }
    // Keeps the argument as well as returning it: echoed lets a case check the types that arrived
    // in native code, while the returned value checks the way back to the page.
    value echo(value v) {
        echoed = v;
        return v;
    }
    void note(std::string text) { notes.push_back(std::move(text)); }
    // A date as the native side received it, or what it got instead.
    std::string dateText(value v) {
        // A map is replaced by its "at" item, so one method checks both a bare date and a date
        // nested in a container. A value that is neither map nor date, such as an undefined one,
        // ends as "no date".
        if (v.is_map()) v = v.get_item("at");
        std::string text;
        v.to_string(&text);
        return v.is_date() ? "date " + text : "no date";
    }
    // Counted in seconds since 1970: 1000000000 is 2001-09-09T01:46:40Z, the text the date case
    // expects.
    value get_launched() { return value::make_date_from_unix(1000000000); }
    std::string get_color() { return color; }
    void set_color(std::string c) { color = std::move(c); }
    // Compares whole notes, not parts of them, so "sum:42" is not found in a note that says
    // "sum:421".
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }

    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static, so it is built on the first call, shared by all probes, and the pointer handed
        // out stays valid after any one of them is gone. A method or property missing from these
        // lists can't be reached by name through the kit.
        static passport_def def(
            "Probe",
            {method<&ConformanceProbe::add>("add"), method<&ConformanceProbe::echo>("echo"),
             method<&ConformanceProbe::note>("note"), method<&ConformanceProbe::dateText>("dateText")},
            {property<&ConformanceProbe::get_color, &ConformanceProbe::set_color>("color"),
             ro_property<&ConformanceProbe::get_launched>("launched")});
        return def.get();
    }

    // Differs from the colour the page writes, so finding rgb(1, 2, 3) here proves that the setter
    // ran.
    std::string color = "rgb(0, 0, 0)";
    value echoed;
    std::vector<std::string> notes;
};

// A native object that only an event hands the page.
class ConformanceToken : public sciter::om::asset<ConformanceToken> {
public:
    explicit ConformanceToken(std::string word) : m_word(std::move(word)) {}
    std::string word() { return m_word; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Token", {sciter::om::method<&ConformanceToken::word>("word")}, {});
        return def.get();
    }

private:
    std::string m_word;
};

class ConformanceRoot : public sciter::om::asset<ConformanceRoot> {
public:
    ConformanceRoot() { probe = new ConformanceProbe(); }
    // Wraps the one probe made in the constructor, so what the page reaches and what the fixture
    // inspects through its raw pointer are the same object.
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    std::string get_appName() { return "Corvana Test"; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("ScriptOM", {},
                                            {sciter::om::ro_property<&ConformanceRoot::get_probe>("probe"),
                                             sciter::om::ro_property<&ConformanceRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<ConformanceProbe> probe;
};

// The application's window over the page; it records what the kit asks of it.
class ConformanceWindow : public sciter::window {
public:
    // The page is loaded only after bind(), so that its own request can already come to
    // on_load_data, where the first case looks for it.
    ConformanceWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(u"this://app/index.html");
    }
    // Notes the address before handing the request on; the base class still gives the answer, so
    // recording doesn't change what is loaded.
    unsigned on_load_data(SCN_LOAD_DATA* pnmld) override {
        requested.push_back(sciter::utf16_to_utf8(pnmld->uri));
        return sciter::window::on_load_data(pnmld);
    }
    // A count and not a flag, so that a second notice for the same window would show.
    unsigned on_engine_destroyed() override {
        ++destroyedNotices;
        return sciter::window::on_engine_destroyed();
    }
    std::vector<std::string> requested;
    int destroyedNotices = 0;
};

// name ends up in the names of the generated tests; webkit decides which kit SetUp makes and
// whether the fixture has to play the page.
struct Backend {
    const char* name;
    bool webkit;
};

const Backend kBackends[] = {{"WebKit", true}, {"Test", false}};

// The WebKit kit binds GTK to one display for the process's life: one private X server for every case.
bool sharedXServer(std::string* error) {
    // A function's static lives until the process exits, so the server outlasts each case and the
    // display GTK has bound to doesn't vanish between them.
    static cvn::testing::XvfbServer server;
    // The lambda runs on the first call only, and its result holds for later ones, failure
    // included. DISPLAY is set here, before SetUp creates the first WebKit kit.
    static const bool started = [&] {
        if (!server.start(error)) return false;
        ::setenv("DISPLAY", server.display().c_str(), 1);
        return true;
    }();
    return started;
}

// How long a web process may take to load a page or answer before the case gives up; far above what an idle
// machine needs.
constexpr std::chrono::seconds kPageWait{90};

class KitConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam().webkit) {
            std::string error;
            ASSERT_TRUE(sharedXServer(&error)) << error;
        }
        // The loop is made before the kit and, in TearDown, destroyed after it.
        loop = cvn::mainloop::createGLibMainLoop();
        if (GetParam().webkit) {
            cvn::uikit::WebKitKit::Options options;
            options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
            options.softwareRendering = true;
            kit = std::make_unique<cvn::uikit::WebKitKit>(options);
        } else {
            kit = std::make_unique<cvn::uikit::TestKit>();
        }
        // The archive supplies index.html and the global asset is what a page looks up as
        // ScriptOM, so both have to be there before openPage makes a window.
        ASSERT_TRUE(
            sciter::archive::instance().open(cvn::testing::conformancePage, cvn::testing::conformancePage_size));
        root = new ConformanceRoot();
        ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
        probe = root->probe.ptr();
    }
    // Also runs when an ASSERT in SetUp has failed, hence the check of root. The window goes while
    // its kit still exists, and the global asset is released before the kit is destroyed.
    void TearDown() override {
        window = nullptr;
        if (root) SciterReleaseGlobalAsset(root.ptr());
        sciter::archive::instance().close();
        kit.reset();
        loop.reset();
    }

    // Opens the page in a shown window and waits until its script has run. On the direct backend the test does
    // what the engine and the page's script would: it asks for the page's resource, then makes the page's calls.
    bool openPage() {
        window = new ConformanceWindow();
        hwnd = window->get_hwnd();
        if (!hwnd) return false;
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        // Must follow the creation of the window, since the resource request and the event
        // subscriptions are made for its handle.
        if (!GetParam().webkit) playPage();
        // playPage leaves "ready" as its last note, so the notes a case compares are complete by
        // then. If the page never loads, this gives false once kPageWait is over.
        return runUntil([&] { return probe->has("ready"); });
    }

    // Goes through the kit's own calls by name and not through the C++ methods of the probe, so
    // that the passports and the conversion of values are tested here too.
    void playPage() {
        // Valid only with the Test backend, where SetUp made a TestKit; openPage calls this method
        // in no other case.
        auto& test = static_cast<cvn::uikit::TestKit&>(*kit);
        // The request passes through the window's on_load_data, which is how the address gets into
        // its requested list on this backend as well.
        const auto load = test.requestResource(hwnd, u"this://app/index.html");
        if (!load.data) return;  // no page, no script
        const value page = cvn::uikit::Kit::getProperty(kit->globalAsset("ScriptOM"), "probe");
        som_asset_t* p = page.get_asset();
        // Captures the raw pointer by copy, because the event handlers below keep a copy of this
        // lambda and run after playPage has returned. The pointer holds until then because root
        // owns the probe up to TearDown.
        const auto note = [p](const std::string& text) { cvn::uikit::Kit::callMethod(p, "note", {value(text)}); };
        // Subscribed before the "ready" note, so an event that a case fires after openPage finds
        // its listener.
        test.onGlobalEvent(hwnd, "conformance-event", [note](const value& v) {
            note("event:" + v.to_json_literal() + (v.get_item("at").is_date() ? " with a Date" : ""));
        });
        // The event's data names the token twice, directly and as the first item of a list. The
        // note says "same" only if both lead to one native object, not to two equal ones.
        test.onGlobalEvent(hwnd, "conformance-object", [note](const value& v) {
            som_asset_t* token = v.get_item("token").get_asset();
            note("object:" + (token ? cvn::uikit::Kit::callMethod(token, "word", {}).get_chars() : "none") +
                 (token && token == v.get_item("again").get_item(size_t(0)).get_asset() ? " same" : " other"));
        });
        std::string text;
        cvn::uikit::Kit::callMethod(p, "add", {value(20), value(22)}).to_string(&text);
        note("sum:" + text);
        value list;
        // One item for each type that could be lost on the way: a bool, a null, a fraction and a
        // string.
        for (const value& item : {value(true), value::null(), value(2.5), value("x")}) list.append(item);
        value nested;
        nested.set_item("k", value(-7));
        value arg;
        arg.set_item("n", value(1));
        arg.set_item("s", value(u"\u00e9\u20ac"));
        arg.set_item("list", list);
        arg.set_item("nested", nested);
        note("echo:" + cvn::uikit::Kit::callMethod(p, "echo", {arg}).to_json_literal());
        cvn::uikit::Kit::setProperty(p, "color", value("rgb(1, 2, 3)"));
        note("color:" + cvn::uikit::Kit::getProperty(p, "color").get_chars());
        note("name:" + cvn::uikit::Kit::getProperty(kit->globalAsset("ScriptOM"), "appName").get_chars());
        const value launched = cvn::uikit::Kit::getProperty(p, "launched");
        std::string iso;
        launched.to_string(&iso);
        note("launched:" + std::string(launched.is_date() ? "Date " : "not a Date ") + iso);
        const auto dateText = [p](const value& v) {
            return cvn::uikit::Kit::callMethod(p, "dateText", {v}).get_chars();
        };
        value wrapped;
        // make_date counts steps of 100 nanoseconds from 1601, so 0 is 1601-01-01T00:00:00.000Z.
        // 116444736000000000 such steps reach 1970, and 10000 fewer are one millisecond less:
        // 1969-12-31T23:59:59.999Z. The undefined value takes the place of a page's invalid Date.
        wrapped.set_item("at", value::make_date(0));
        note("dates back:" + dateText(launched) + "|" + dateText(value::make_date(116444736000000000 - 10000)) + "|" +
             dateText(value()) + "|" + dateText(wrapped));
        note("ready");
    }

    // Runs the main loop until the condition holds or the time is up.
    bool runUntil(const std::function<bool()>& condition) {
        // Checked once up front, so that a condition that already holds returns without the loop
        // being run at all.
        bool met = condition();
        const auto deadline = std::chrono::steady_clock::now() + kPageWait;
        // Polls every 20 ms from inside the loop, since the events that make the condition true
        // are handled by that loop. The condition is tested before the deadline, so one met on the
        // last tick still counts.
        const auto timer = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
            met = condition();
            if (met || std::chrono::steady_clock::now() >= deadline) loop->quit();
        });
        if (!met) loop->run();
        // The timer's lambda refers to locals of this call, so it has to be gone before the call
        // returns.
        loop->removeTimer(timer);
        return met;
    }

    // Goes into the failure messages, to show how far the page got when an expected note is
    // absent.
    std::string notes() const {
        std::string all;
        for (const auto& n : probe->notes) all += n + " | ";
        return all;
    }

    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    std::unique_ptr<cvn::uikit::Kit> kit;
    sciter::om::hasset<ConformanceRoot> root;
    ConformanceProbe* probe = nullptr;  // Owned by root.
    sciter::om::hasset<ConformanceWindow> window;
    // Kept apart from the window because get_hwnd() gives null after the close, while the last
    // case still sends commands to this handle.
    HWINDOW hwnd = nullptr;
};

TEST_P(KitConformanceTest, ThePageIsAskedOfTheHostAndItsScriptReachesTheGlobalAsset) {
    ASSERT_TRUE(openPage()) << notes();
    EXPECT_NE(std::find(window->requested.begin(), window->requested.end(), "this://app/index.html"),
              window->requested.end());
    EXPECT_TRUE(probe->has("sum:42")) << notes();
    EXPECT_TRUE(probe->has("name:Corvana Test")) << notes();
    // A property the page wrote reached the asset, and its read came back from it.
    EXPECT_EQ(probe->color, "rgb(1, 2, 3)");
    EXPECT_TRUE(probe->has("color:rgb(1, 2, 3)")) << notes();
}

TEST_P(KitConformanceTest, ScriptValuesKeepTheirTypesBothWays) {
    ASSERT_TRUE(openPage()) << notes();
    // This text was written from the value that came back to the page; the checks below look at
    // the value that went in.
    EXPECT_TRUE(
        probe->has("echo:{\"n\":1,\"s\":\"\u00e9\u20ac\",\"list\":[true,null,2.5,\"x\"],\"nested\":{\"k\":-7}}"))
        << notes();
    const value& v = probe->echoed;
    ASSERT_TRUE(v.is_map());
    // JavaScript has one number type, yet 1 has to arrive as an integer and 2.5, further down, as
    // a float.
    EXPECT_TRUE(v.get_item("n").is_int());
    EXPECT_EQ(v.get_item("s").get_chars(), "\u00e9\u20ac");
    const value list = v.get_item("list");
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.length(), 4u);
    EXPECT_TRUE(list.get_item(size_t(0)).is_bool());
    EXPECT_TRUE(list.get_item(size_t(1)).is_null());
    EXPECT_TRUE(list.get_item(size_t(2)).is_float());
    EXPECT_TRUE(list.get_item(size_t(3)).is_string());
    int32_t k = 0;
    EXPECT_TRUE(v.get_item("nested").get_item("k").get_int(&k));
    EXPECT_EQ(k, -7);
}

TEST_P(KitConformanceTest, NativeDatesArePageDatesAndPageDatesComeBackAsDates) {
    ASSERT_TRUE(openPage()) << notes();
    // The page reads the native date as its own Date of the same instant.
    EXPECT_TRUE(probe->has("launched:Date 2001-09-09T01:46:40.000Z")) << notes();
    // Dates the page makes (one inside a map) reach native code as dates; an invalid Date is no date.
    EXPECT_TRUE(
        probe->has("dates back:date 2001-09-09T01:46:40.000Z|date 1969-12-31T23:59:59.999Z|no date|date "
                   "1601-01-01T00:00:00.000Z"))
        << notes();
}

TEST_P(KitConformanceTest, NamedEventsReachThePageWithTheirDataSentOrPosted) {
    ASSERT_TRUE(openPage()) << notes();
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = u"conformance-event";
    evt.data.set_item("n", value(1));
    evt.data.set_item("s", value(u"\u00fc"));
    // True posts the event, false sends it at once. The wait below accepts the two notes in either
    // order, so nothing here relies on which comes first.
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    BEHAVIOR_EVENT_PARAMS sent;
    sent.name = u"conformance-event";
    sent.data.set_item("n", value(2));
    sent.data.set_item("at", value::make_date_from_unix(0));
    ASSERT_TRUE(SciterFireEvent(&sent, false, nullptr));
    BEHAVIOR_EVENT_PARAMS other;
    other.name = u"nobody-listens";
    other.data = value(3);
    // An event without a listener is still accepted, but must leave no note.
    ASSERT_TRUE(SciterFireEvent(&other, false, nullptr));
    ASSERT_TRUE(runUntil([&] {
        return probe->has("event:{\"n\":1,\"s\":\"\u00fc\"}") &&
               probe->has("event:{\"n\":2,\"at\":\"1970-01-01T00:00:00.000Z\"} with a Date");
    })) << notes();
    // rfind from position 0 tests the start of the note. Exactly two also rules out an event
    // delivered twice.
    EXPECT_EQ(std::count_if(probe->notes.begin(), probe->notes.end(),
                            [](const std::string& n) { return n.rfind("event:", 0) == 0; }),
              2);
}

TEST_P(KitConformanceTest, NativeObjectsInAnEventsDataReachThePageAsThoseObjects) {
    ASSERT_TRUE(openPage()) << notes();
    // Each a new object, as a message's value makes one for each of its pictures; the second also inside a list.
    for (const char* word : {"sea", "sky"}) {
        // A fresh object each round, held by locals that end with the round. The event is posted,
        // so its data has to keep the token alive until the page's handler has run.
        const value token = value::wrap_asset(new ConformanceToken(word));
        value again;
        again.append(token);
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"conformance-object";
        evt.data.set_item("token", token);
        evt.data.set_item("again", again);
        ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    }
    ASSERT_TRUE(runUntil([&] { return probe->has("object:sea same") && probe->has("object:sky same"); })) << notes();
}

TEST_P(KitConformanceTest, WindowStatesAndTheOutrightClose) {
    ASSERT_TRUE(openPage()) << notes();
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_GET_STATE, 0, 0), uintptr_t(SCITER_WINDOW_STATE_SHOWN));
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_HIDDEN, 0), 1u);
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_GET_STATE, 0, 0), uintptr_t(SCITER_WINDOW_STATE_HIDDEN));
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0), 1u);
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_GET_STATE, 0, 0), uintptr_t(SCITER_WINDOW_STATE_SHOWN));
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_ACTIVATE, 1, 0), 1u);

    // The last argument, 1, asks for a close that can't be refused.
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1), 1u);
    // The notice may come only once the loop runs, so the checks on the closed window wait for it.
    ASSERT_TRUE(runUntil([&] { return window->destroyedNotices > 0; }));
    EXPECT_EQ(window->destroyedNotices, 1);
    EXPECT_EQ(window->get_hwnd(), nullptr);
    // The handle stays valid: a closed window says so and takes no more commands.
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_GET_STATE, 0, 0), uintptr_t(SCITER_WINDOW_STATE_CLOSED));
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0), 0u);
    EXPECT_EQ(SciterWindowExec(hwnd, SCITER_WINDOW_GET_STATE, 0, 0), uintptr_t(SCITER_WINDOW_STATE_CLOSED));
}

// The lambda gives each test its backend's name, as in "/WebKit", instead of an index. Googletest
// accepts only distinct names of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Backends, KitConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
