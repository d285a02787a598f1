/*
 * Opens pages of an embedded archive in real windows and checks what they draw, what they read and
 * what they answer. A test puts a ScreenController behind a PagesRoot, publishes that root as the
 * global asset and then opens a window on a page. The checked pages leave notes in the root's
 * Probe, which the test polls with runUntil; the last test instead reads the pages' text by
 * script. State travels from the controller through announce() to the page, and the page's answer
 * shows up in the controller again. The root has to be published before the window opens, and the
 * window is dropped before the root is released.
 */
#include "I18n/II18nController.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/I18n.h"
#include "Screen/ScreenController.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
// The array is declared without a bound, so sizeof cannot give its length here; the size has to
// travel beside it.
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

// The root the pages see: the real screen and translation objects over a screen controller of the test, and the
// probe the page's checks report to.
class PagesRoot : public sciter::om::asset<PagesRoot> {
public:
    // The three members count references, so the objects live as long as the root does. The test
    // keeps its own shared_ptr to the controller too, which lets it change and read the same state
    // the page sees.
    explicit PagesRoot(std::shared_ptr<Screen::ScreenController> controller) {
        probe = new Probe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    // An empty value: to the pages the account property exists but is undefined.
    value get_account() { return value(); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        // Static, so the definition is built once and the pointer returned from it stays valid
        // after the call. A new getter is not visible to the pages until it is listed here.
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&PagesRoot::get_probe>("probe"), ro_property<&PagesRoot::get_screen>("screen"),
             ro_property<&PagesRoot::get_i18n>("i18n"), ro_property<&PagesRoot::get_account>("account"),
             ro_property<&PagesRoot::get_appName>("appName"), ro_property<&PagesRoot::get_appTag>("appTag")});
        return def.get();
    }

    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
};

class MainWindowPagesTest : public WebKitFixture {
protected:
    // Joins the notes, one a line, for failure messages. Behind an assertion's << it runs only
    // when that assertion fails, so it shows the notes as they stood at that moment.
    static std::string notes(const Probe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    MainWindowPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}

    // The host's part of an announcement: the pages hear "screen-change" and read the state again.
    static void announce() {
        // Call this after changing the controller, since the pages read the state when they hear
        // the event. The event is posted, so the call can return before a page has handled it, and
        // callers wait with runUntil afterwards. A failing ASSERT in here leaves this helper but
        // not the test that called it.
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"screen-change";
        ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    }
};

TEST_F(MainWindowPagesTest, FrameSidebarAndBoxesAnsweredBack) {
    Screen::ScreenServices services;
    // A fixed version gives the about box something known to show.
    services.version = [] { return std::string("1.2.3"); };
    auto controller = std::make_shared<Screen::ScreenController>(std::move(services));
    controller->initialize();
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-main.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    ASSERT_TRUE(runUntil([&] { return probe.has("ready"); }, kColourWaitSeconds)) << notes(probe);

    // The frame is drawn by the page: its caption strip, grey, is at the top of the window.
    EXPECT_TRUE(runUntil(
        [&] {
            // A fresh capture on each poll, because painting may come later than the page's
            // "ready" note. Either of two greys is accepted for the strip.
            const auto shot = kit->captureWindowForTesting(hwnd);
            const Rgb top = pixelAt(shot, 300, 10);
            return near(top, Rgb{231, 234, 235}) || near(top, Rgb{119, 124, 127});
        },
        kColourWaitSeconds));

    // Collected in a list rather than a single string, so that a box answering twice would be
    // noticed: the comparison below wants exactly one "yes".
    std::vector<std::string> answers;
    controller->confirm("Update **now**? [x](javascript:alert(1))",
                        [&](const std::string& answer) { answers.push_back(answer); });
    announce();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }, kColourWaitSeconds)) << notes(probe);
    EXPECT_EQ(answers, std::vector<std::string>{"yes"});
    EXPECT_FALSE(controller->getState().modalBox.has_value());

    controller->showAbout();
    announce();
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    EXPECT_FALSE(controller->getState().modalBox.has_value());

    // Without a settings object the settings dialog closes at once, and the screen hears it.
    controller->showSettings(1);
    // Checked before the announcement, so that the false awaited below is known to be a change and
    // not the value the state had all along.
    ASSERT_TRUE(controller->getState().settingsShown);
    announce();
    EXPECT_TRUE(runUntil([&] { return !controller->getState().settingsShown; }, kColourWaitSeconds)) << notes(probe);

    // With start position 0, rfind tries the beginning of the note and nothing else: "fail:x"
    // gives 0, while "ok:fail:x" gives npos and passes.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    // A check that never ran leaves neither a "fail:" nor an "ok:" note, so the loop above would
    // miss it. These names must match the page's notes letter for letter.
    for (const char* name :
         {"caption and window buttons", "sidebar entries with home current",
          "window size class follows the window below 900 x 750",
          "the compact model keeps the close button and gives the full window back",
          "the window starts with the sheets of home, not those of the other screens",
          "the other screens' sheets come in the order of mainwindow.css",
          "common box renders its Markdown and answers", "about box shows name and version and answers",
          "phone errors pop up centred and kept, or at the top right and closing by themselves",
          "an unknown screen is named as such"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name));
    }
    // The modules of views the window never showed were not read.
    const auto read = [&](const std::string& path) {
        return std::find(window->requested.begin(), window->requested.end(), "this://app/" + path) !=
               window->requested.end();
    };
    // Two modules that must have been read come first: they prove that the list is filled and the
    // address prefix right, without which the absences below would mean nothing.
    EXPECT_TRUE(read("home/home.js") && read("phone/error-popup.js"));
    for (const char* path : {"home/login.js", "home/join.js", "home/schedule/schedule.js", "phone/incoming-call.js",
                             "meeting/security-code/security-code.js", "meeting/meeting.js"})
        EXPECT_FALSE(read(path)) << path;
    // Dropping the reference here, instead of at the end of the scope, lets the window go before
    // the root its page uses is withdrawn.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(MainWindowPagesTest, ProxyPageIsACompactWindowOfItsOwn) {
    Screen::ScreenServices services;
    auto controller = std::make_shared<Screen::ScreenController>(std::move(services));
    controller->initialize();
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-proxy.html"));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    // No announcement is made in this test: the page goes through its checks by itself and reports
    // "done" at the end.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name : {"the proxy page is a compact window at the top right",
                             "the proxy's close goes ahead and its body ignores the screen"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name));
    }
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The translation hooks as every page installs them, the Span component and the translators' collecting mode in a
// real page; the span's markup is drawn, not shown as text.
TEST_F(MainWindowPagesTest, TranslationHooksSpanAndCollectingMode) {
    Screen::ScreenServices services;
    auto controller = std::make_shared<Screen::ScreenController>(std::move(services));
    controller->initialize();
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    // Control and Shift held on the test's X server while the page loads, as a translator would hold them.
    const char* display = std::getenv("DISPLAY");
    // The null test comes first, so a missing DISPLAY fails the test before the pointer is used.
    // The keys must be down before the window is created, as the page loads from then on.
    ASSERT_TRUE(display && xHoldControlShift(display, true));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-i18n.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    const bool ready = runUntil([&] { return probe.has("ready"); }, kColourWaitSeconds);
    // The result is kept in a variable and asserted after the release. Asserting at once would
    // leave the test on a timeout with the keys still held on the X server.
    xHoldControlShift(display, false);
    ASSERT_TRUE(ready) << notes(probe);
    for (const char* name : {"pages from the archive translate and collect nothing", "Span shows its label as HTML",
                             "collecting mode records each text with its file, line and context",
                             "the translators' view lists the scripts and the collected texts side by side"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    int x = 0, y = 0, w = 0, h = 0;
    // A note that doesn't begin with "box:" matches nothing and leaves the numbers alone; with no
    // such note they stay 0 and the size assertions fail.
    for (const auto& n : probe.notes) std::sscanf(n.c_str(), "box:%d,%d,%d,%d", &x, &y, &w, &h);
    ASSERT_EQ(w, 60) << notes(probe);
    ASSERT_EQ(h, 40) << notes(probe);
    // The label's inline box is painted in its own blue.
    EXPECT_TRUE(runUntil(
        [&] {
            // For "box:10,20,60,40" the blue is looked for at the centre, (40, 40), and white at
            // (90, 40), 20 pixels past the right edge, which shows that the paint ends with the
            // box.
            const auto shot = kit->captureWindowForTesting(hwnd);
            return near(pixelAt(shot, x + w / 2, y + h / 2), Rgb{0, 128, 255}) &&
                   near(pixelAt(shot, x + w + 20, y + h / 2), Rgb{255, 255, 255});
        },
        kColourWaitSeconds));
    // The translators' view: the script list on the left and the collected texts on the right are both drawn.
    const auto boxOf = [&](const char* name) {
        std::array<int, 4> box{};
        // The name becomes part of a scanf format, so it must not contain a percent sign. Without
        // a matching note the box stays all zero.
        const std::string prefix = std::string(name) + ":%d,%d,%d,%d";
        for (const auto& n : probe.notes) std::sscanf(n.c_str(), prefix.c_str(), &box[0], &box[1], &box[2], &box[3]);
        return box;
    };
    const auto darkPixels = [&](const cvn::uikit::WebKitKit::Capture& shot, const std::array<int, 4>& box) {
        int dark = 0;
        for (int py = box[1]; py < box[1] + box[3]; py += 1)
            for (int px = box[0]; px < box[0] + box[2]; px += 1) {
                const Rgb p = pixelAt(shot, px, py);
                // The three channels are summed: (90, 90, 90) gives 270 and counts as dark, (100,
                // 100, 100) gives 300 and does not.
                dark += p.r + p.g + p.b < 300 ? 1 : 0;
            }
        return dark;
    };
    const auto list = boxOf("list");
    const auto table = boxOf("table");
    ASSERT_GT(list[2], 0) << notes(probe);
    ASSERT_GT(table[0], list[0] + list[2]) << "the table stands right of the list";
    EXPECT_TRUE(runUntil(
        [&] {
            const auto shot = kit->captureWindowForTesting(hwnd);
            // Counting dark pixels shows that something is drawn in both boxes without depending
            // on the exact shapes of the letters.
            return darkPixels(shot, list) > 50 && darkPixels(shot, table) > 200;
        },
        kColourWaitSeconds));
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The shipped main, proxy and incoming-call windows in the user's second language: a marked text of each reaches the
// screen translated, the main window's on its home screen, the proxy's on its close button, the incoming-call window's
// where no caller is known yet.
TEST_F(MainWindowPagesTest, TheMainProxyAndIncomingCallWindowsShowTheirTextsInTheUsersLanguage) {
    I18n::I18nEnvironment i18nEnv;
    i18nEnv.userLanguage = [] { return std::string("de"); };
    i18nEnv.resourcesDir = [] { return std::filesystem::path(CVN_OM_WINDOW_PAGES_RESOURCES); };
    const auto translations = I18n::makeI18nController(i18nEnv);
    translations->setLanguage("de", false);
    // A language that did not take effect is reported here, rather than later as a page that never
    // shows its translation.
    ASSERT_EQ(translations->getLang(), "de");
    // A shared_ptr built with a deleter calls it even for a null pointer, so the classic global
    // locale is back when the test ends, also when a later ASSERT leaves it early.
    const std::shared_ptr<void> classic(nullptr, [](void*) { std::locale::global(std::locale::classic()); });
    auto controller = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    controller->initialize();
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));

    // One page, the script expression that reads its text, the translation that must appear, and
    // the English source that must then be gone.
    struct Window {
        const char16_t* page;
        const char* read;
        const char* translated;
        const char* source;
    };
    // The proxy's text is a title attribute, which innerText does not contain, so it has an
    // expression of its own. That yields an empty string while the button does not exist yet, and
    // the read is simply repeated.
    const Window windows[] = {
        {u"this://app/mainwindow.html", "document.body.innerText", "An einem Meeting teilnehmen", "Join a meeting"},
        {u"this://app/proxywindow.html",
         "(() => { const b = document.querySelector('[role=window-close]'); "
         "return b ? b.getAttribute('title') || '' : ''; })()",
         "Schließen", "Close"},
        {u"this://app/phone/incoming-call-window/incoming-call-window.html", "document.body.innerText",
         "Eingehender Anruf...", "Incoming call..."},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.translated);
        sciter::om::hasset<PageWindow> window(new PageWindow(w.page));
        HWINDOW hwnd = window->get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        // What the page shows, asked for again until it holds the translated text.
        std::string shown;
        bool asked = false;
        std::optional<std::vector<std::string>> answers;
        // Run on each poll, with at most one read under way. The first poll asks and returns
        // false; once an answer is in, it is examined, and if it lacks the translation the same
        // poll asks again. On success asked is false, so no read is left pending.
        const auto translatedShown = [&] {
            if (answers) {
                shown.clear();
                // The read may bring several answers; the last one that isn't empty is kept, also
                // for the failure message.
                for (const auto& a : *answers)
                    if (!a.empty()) shown = a;
                answers.reset();
                asked = false;
                if (shown.find(w.translated) != std::string::npos) return true;
            }
            if (!asked) {
                asked = true;
                // The callback writes into answers, a local of this loop pass, so it must have run
                // before the pass ends. The call names no window, which is why the windows are
                // opened one after another and not side by side.
                kit->evaluateInWindowsForTesting(w.read, [&](std::vector<std::string> a) { answers = std::move(a); });
            }
            return false;
        };
        EXPECT_TRUE(runUntil(translatedShown, kColourWaitSeconds)) << "the page showed: " << shown;
        // Looks at the same text that held the translation, so a page showing both languages
        // fails.
        EXPECT_EQ(shown.find(w.source), std::string::npos) << shown;
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        // The answer of a read still on its way comes before the window goes.
        runUntil([&] { return !asked || answers.has_value(); }, kColourWaitSeconds);
        window = nullptr;
    }
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace
