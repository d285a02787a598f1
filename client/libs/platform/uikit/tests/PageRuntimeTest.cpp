/*
 * Opens test pages in real windows on an X display and judges them by the notes their scripts
 * leave in a probe object. A page finds the probe through the global asset, runs its checks, notes
 * "ok:" or "fail:" lines and ends with a note such as "done"; the host waits for that and compares
 * the notes. Where a page cannot judge itself, the host looks from outside, at pixels, files,
 * mapped memory or the X server. The global asset is set before a window is made and released
 * after the window has been told to close. Derived fixtures add scratch folders and scripted
 * answers to file dialogs.
 */
#include "WebKitFixture.h"
#include "XWindowFunctions.h"
#include "cvn_testing/ChildProcess.h"

#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/UserFolders.h"
#include "cvn_platform_windows/WindowState.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
// The explicit extern matters, as a const at namespace scope would otherwise have internal
// linkage. The declarations also stand outside the unnamed namespace below, where they would name
// different objects.
extern const unsigned char runtimePages[];
extern const size_t runtimePages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

// Common ground of the page tests: it hands the bundled pages to the base fixture and adds the
// open, wait and compare steps that the tests share.
class PageRuntimeTest : public WebKitFixture {
protected:
    PageRuntimeTest() : WebKitFixture(runtimePages, runtimePages_size) {}

    // Shows the page and waits until its checks have run; the notes hold "ok:" and "fail:" lines.
    HWINDOW open(Root& root, sciter::om::hasset<PageWindow>& window, const char16_t* url) {
        // Set before the window exists, because the page's script may look for the probe as soon
        // as it loads.
        EXPECT_TRUE(SciterSetGlobalAsset(&root));
        // The window goes into the caller's reference, so it outlives this call and stays open
        // while the test goes on with the returned handle.
        window = new PageWindow(url);
        HWINDOW hwnd = window->get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        // An EXPECT, since gtest's ASSERT macros return without a value and this method has one to
        // return. After a timeout the caller therefore goes on, and its own checks run against
        // whatever notes there are.
        EXPECT_TRUE(runUntil([&] { return root.probe->has("done"); }, kColourWaitSeconds))
            << "the page never finished its checks; notes: " << joined(*root.probe);
        return hwnd;
    }

    // One note a line, for failure messages.
    static std::string joined(const Probe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    // Two passes: a note that starts with "fail:" fails the test even if its name is not in the
    // list, then each listed name must have been noted. An empty list thus still checks that
    // nothing failed.
    static void expectPassed(const Probe& probe, const std::vector<std::string>& checks) {
        // rfind with position 0 can match at the start alone, so "fail:x" gives 0 and is refused,
        // while a note with "fail:" further in gives npos and passes.
        for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
        for (const auto& name : checks) {
            SCOPED_TRACE(name);
            // The bare name is accepted for notes that carry a value instead of a verdict, such as
            // "child:41".
            EXPECT_TRUE(probe.has("ok:" + name) || probe.has(name)) << joined(probe);
        }
    }
};

TEST_F(PageRuntimeTest, ComponentsRenderPatchAndReRender) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/index.html");
    expectPassed(
        *root->probe,
        {"keyed re-render keeps elements and their order", "updates in one step render once",
         "a component giving its last node again is left as it is", "a component keeps its element type",
         "plain patch matches by position and kind", "an element patched with another keyed node goes by its key",
         "a patch keeps the nodes a behaviour added to its element", "class handlers and sinking handlers",
         "translation marks go through the hooks", "timers repeat while asked and stop with 0",
         "pages never turn text into code", "popups sit at their anchor and close on escape or a press outside"});

    // The swatch component paints red, then blue after a named event from the host re-renders it.
    cvn::uikit::WebKitKit::Capture shot;
    // Pure colours far apart, so that a near match with one cannot be taken for the other.
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    ASSERT_TRUE(runUntil(
        [&] {
            // Captured anew at every poll, as painting happens some time after the page has
            // reported its checks done.
            shot = kit->captureWindowForTesting(hwnd);
            return near(pixelAt(shot, 100, 100), red);
        },
        kColourWaitSeconds));
    // The event's name selects the page's listener and its data carries the new colour. It is sent
    // after red has been seen, so the blue found later must come from a re-render and not from the
    // first paint.
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = u"swatch-change";
    evt.data.set_item("color", value("rgb(0, 0, 255)"));
    // The second argument posts the event instead of sending it, so there is no handled result to
    // collect and the third argument is null.
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    ASSERT_TRUE(runUntil(
        [&] {
            shot = kit->captureWindowForTesting(hwnd);
            return near(pixelAt(shot, 100, 100), blue);
        },
        kColourWaitSeconds))
        << joined(*root->probe);

    // The window closes before the global asset is withdrawn, because a page may still write to
    // the probe while it ends.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// A page places and sizes its window and may fix its size (not resizable), in any order with showing it; the window
// ends at the place and size asked, whether the screen has a window manager (as a person's has) or not (as the page
// tests run).
class WindowSizeTest : public PageRuntimeTest {
protected:
    // The same body runs with and without a window manager, so that both tests hold the page to
    // identical results. Each name in the list is the order of steps that the page tried.
    void expectEveryOrderHolds() {
        sciter::om::hasset<Root> root(new Root());
        sciter::om::hasset<PageWindow> window;
        HWINDOW hwnd = open(*root, window, u"this://app/window-sizes.html");
        expectPassed(*root->probe, {"shown, placed, fixed", "shown, fixed, placed", "shown, placed, taken, fixed",
                                    "hidden, placed, shown", "hidden, placed, fixed, shown", "hidden, shown, placed",
                                    "hidden, shown, placed, fixed", "large to small with a new largest size",
                                    "small to large with a new least size"});
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
    }
};

TEST_F(WindowSizeTest, EveryOrderOfPlacingFixingAndShowingEndsAtTheAskedPlaceAndSize) { expectEveryOrderHolds(); }

TEST_F(WindowSizeTest, EveryOrderOfPlacingFixingAndShowingEndsAtTheAskedPlaceAndSizeUnderAWindowManager) {
    if (!onPath("openbox")) GTEST_SKIP() << "openbox is not installed (tools/deps.txt)";
    ChildProcess windowManager;
    // DISPLAY points the manager at the fixture's own screen, not at the one the tests were
    // started from. The process object lives in the test's scope, so the manager is still there
    // while expectEveryOrderHolds opens and closes its window.
    ASSERT_TRUE(windowManager.start({"openbox", "--sm-disable"}, "/dev/null", {"DISPLAY=" + xvfb.display()}));
    // A started process does not yet manage anything. Without this wait the page's window could be
    // shown first and the test would repeat the case without a manager.
    ASSERT_TRUE(runUntil([&] { return xWindowManagerRuns(xvfb.display()); }, 20)) << "openbox never managed the screen";
    expectEveryOrderHolds();
}

// A page's window, links, clipboard and files, with the app's folder in a scratch folder.
class PageKitTest : public PageRuntimeTest {
protected:
    // Builds a fresh folder tree for the test and replaces the parts that would reach the user's
    // desktop: links are recorded instead of launched, and file dialogs are answered by code. An
    // ASSERT that fails here leaves this method early, with the later options unset.
    void configure(cvn::uikit::WebKitKit::Options& options) override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char base[] = "/tmp/cvn-pagekit-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(base));
        // Kept as soon as the folder exists, so that TearDown can remove it even if a later step
        // here fails.
        scratch = base;
        appData = scratch + "/appdata";
        ASSERT_EQ(0, mkdir(appData.c_str(), 0700));
        ASSERT_EQ(0, mkdir((scratch + "/outside").c_str(), 0700));
        // Two ways out of the app's folder: a link to a directory beside it, and a link to a file
        // that does not exist yet. A write that followed the second one would create
        // outside/file.json, which the test looks for afterwards.
        ASSERT_EQ(0, symlink((scratch + "/outside").c_str(), (appData + "/escape").c_str()));
        ASSERT_EQ(0, symlink((scratch + "/outside/file.json").c_str(), (appData + "/link.json").c_str()));
        // The key is the name by which a page asks for the folder, as in Env.path('USER_APPDATA').
        options.folders["USER_APPDATA"] = appData;
        // Returning true tells the kit that the launch succeeded, so the page sees the same
        // outcome as with a real browser.
        options.launcher = [this](const std::string& url) {
            launched.push_back(url);
            return true;
        };
        // The user's answer comes later, from the main loop: a cancel for a save, the files asked for otherwise.
        options.fileChooser = [this](void* window, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            // A request becomes one string, mode|filter|caption|path, so whole requests can be
            // compared at once. A multiple pick with nothing else given reads "open-multiple|||";
            // a request that came without a window would end in "|no window" and so differ.
            fileRequests.push_back(rq.mode + "|" + rq.filter + "|" + rq.caption + "|" + rq.path +
                                   (window ? "" : "|no window"));
            // Stays empty for modes not named below, and an empty list is how a cancel is told.
            std::vector<std::string> files;
            if (rq.mode == "open") files = {"/tmp/a b.txt"};
            if (rq.mode == "open-multiple") files = {"/tmp/one.png", "/tmp/two.png"};
            // Posted, not called here: the chooser returns first and the page runs on before its
            // answer arrives, which is what the check on dialogs that do not hold the page needs.
            post_to_main_thread([answer = std::move(answer), files] { answer(files); });
        };
    }
    // The base goes first, so the folders are still in place for whatever it shuts down.
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override {
        PageRuntimeTest::TearDown();
        std::filesystem::remove_all(scratch);
    }

    std::string scratch;
    std::string appData;
    // In the order of the launches; the test compares the order as well as the URLs.
    std::vector<std::string> launched;
    std::vector<std::string> fileRequests;
};

TEST_F(PageKitTest, WindowLinksClipboardAndFiles) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/window.html");
    expectPassed(*root->probe,
                 {"window geometry follows moves", "media variables select styles", "only web and mail links launch",
                  "clipboard text round trip", "files only in the app's folders", "file URLs of paths",
                  "file dialogs answer without holding the page"});
    // One line for each dialog the page asked for, in the order asked and in the form that the
    // chooser in configure writes.
    const std::vector<std::string> requests = {"open|Text (*.txt)|*.txt|Open a text|/tmp", "open-multiple|||",
                                               "save||Save as|/tmp/out.txt"};
    EXPECT_EQ(requests, fileRequests);
    // The list is exact, so a link of another kind that got through would show as an extra entry.
    // The last URL keeps its capitals: the scheme is matched whatever its case, and the text is
    // passed on unchanged.
    const std::vector<std::string> expected = {"https://example.com/a?b=1", "http://example.com/",
                                               "mailto:someone@example.com", "HTTPS://EXAMPLE.COM/"};
    EXPECT_EQ(expected, launched);
    // Nothing was written through the links.
    EXPECT_FALSE(std::filesystem::exists(scratch + "/outside/file.json"));
    // This name lies beside the app's folder, where a path that climbs out with ".." would land.
    EXPECT_FALSE(std::filesystem::exists(scratch + "/outside.json"));
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// The page does its own timing and reports the outcome as notes. The app's folder is new for every
// test, so no state file from another test can be found here.
TEST_F(PageKitTest, StateIsWrittenOnceABurstOfMovesHasEnded) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/settings.html");
    expectPassed(*root->probe,
                 {"a missing state file restores the current object",
                  "a burst of moves writes the state once, a second after the last",
                  "moves while switching are not saved", "broken state files restore the current object"});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageKitTest, ControlsAndDropZones) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/controls.html");
    expectPassed(*root->probe,
                 {"a search field takes its first value and keeps the user's",
                  "the duration renders again every second", "a drop zone takes suitable files that match its masks",
                  "single-file zones, drop callbacks and bad containers"});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageKitTest, PicturesAndScaledCursors) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/pictures.html");
    expectPassed(*root->probe, {"the pictures have their sizes",
                                "local pictures show by their path; other local files and missing ones do not",
                                "cursors are made once per ratio with scaled hot spots"});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// The app's folders that exist only after the kit has started (the attachments folder) join the pages' folders then.
TEST_F(PageKitTest, AFolderAddedLaterTakesTheClipboardPictureAndItsRemovalLikeOneGivenAtStart) {
    // Inside the scratch folder but beside appdata, so the folder given at start does not cover
    // it.
    const std::string attachments = scratch + "/attachments";
    ASSERT_EQ(0, mkdir(attachments.c_str(), 0700));
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/pictures.html");
    // The clipboard is filled before the first attempt to save, so that the refusal below cannot
    // be put down to an empty clipboard.
    ASSERT_TRUE(cvn::uikit::WebKitKit::setClipboardPictureForTesting(8, 8, 0x00ff00));
    // Runs one expression in the open page and gives its value as text: a boolean comes as "true"
    // or "false", a missing value as "undefined", a thrown error as "refused". One window is open
    // here, so any number of answers but one, or a timeout, gives "no answer", which matches none
    // of the expected texts.
    const auto inPage = [&](const std::string& script) {
        std::optional<std::vector<std::string>> answers;
        kit->evaluateInWindowsForTesting(
            "(() => { try { return String(" + script + "); } catch (e) { return 'refused'; } })()",
            [&](std::vector<std::string> results) { answers = std::move(results); });
        // The answer comes through a callback, so the main loop has to run before it can be read.
        EXPECT_TRUE(runUntil([&] { return answers.has_value(); }, kColourWaitSeconds)) << script;
        return answers && answers->size() == 1 ? answers->front() : std::string("no answer");
    };
    const std::string picture = attachments + "/pasted.png";
    const std::string outside = scratch + "/outside/pasted.png";
    // Left open on purpose: the callers add the path and the closing quote and bracket.
    const std::string save = "Clipboard.savePicture('";
    // Before the folder is added the save is refused, no file appears, and its name is unknown to
    // the page. This is the state that the lines after addFolder are compared with.
    EXPECT_EQ("false", inPage(save + picture + "')"));
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_EQ("undefined", inPage("Env.path('attachments')"));

    // Added while the page is open and without a reload, so the same page must see the change.
    kit->addFolder("attachments", attachments);
    EXPECT_EQ(attachments, inPage("Env.path('attachments')"));
    EXPECT_EQ("true", inPage(save + picture + "')"));
    struct stat st {};
    ASSERT_EQ(0, stat(picture.c_str(), &st));
    // Readable and writable by the owner alone. The mask drops the file type bits that st_mode
    // also holds.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    std::ifstream png(picture, std::ios::binary);
    // Eight bytes are the length of the PNG signature. A shorter file leaves zero bytes in the
    // string and the comparison fails.
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ("\x89PNG\r\n\x1a\n", signature);
    // The folder beside it, and a link out of the new folder, stay out of reach.
    EXPECT_EQ("false", inPage(save + outside + "')"));
    // The text of this path begins with the permitted folder although the link leads out of it, so
    // comparing path prefixes would not be enough to refuse it.
    ASSERT_EQ(0, symlink((scratch + "/outside").c_str(), (attachments + "/escape").c_str()));
    EXPECT_EQ("false", inPage(save + attachments + "/escape/pasted.png')"));
    // Both refused saves aimed at this one file, directly and through the link, so a single check
    // covers them.
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The page removes what it saved there; the kit's first folder is still its own.
    EXPECT_EQ("true", inPage("UIKitNative.fileRemove('" + picture + "')"));
    EXPECT_FALSE(std::filesystem::exists(picture));
    // Adding a folder must not displace the ones given at start.
    EXPECT_EQ(appData, inPage("Env.path('USER_APPDATA')"));
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// The user's downloads folder from the desktop's configuration of a scratch home, and files the user picked there.
class PickedFilesTest : public PageKitTest {
protected:
    // The base runs first because the scratch home is made inside its folder. Then come the files,
    // then the environment, and last the lookup of the downloads folder, which depends on both.
    void configure(cvn::uikit::WebKitKit::Options& options) override {
        PageKitTest::configure(options);
        home = scratch + "/home";
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/picked");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read. The folder's unusual name shows that the setting was used and not a
        // default, and the folder itself is not created here.
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
        // The lengths are what the tests recognise the files by: a.txt has 5 bytes and b.txt has
        // 3.
        std::ofstream(home + "/picked/a.txt") << "12345";
        std::ofstream(home + "/picked/b.txt") << "123";
        std::ofstream(home + "/picked/other.txt") << "secret";
        // A link in the same folder to a file that an open dialog never gives, for trying to reach
        // that file under another name.
        ASSERT_EQ(0, symlink((home + "/picked/other.txt").c_str(), (home + "/picked/to-other.txt").c_str()));
        // An empty optional means that the variable was not set at all, which restore has to tell
        // from a variable set to an empty text.
        if (const char* h = getenv("HOME")) savedHome = h;
        if (const char* c = getenv("XDG_CONFIG_HOME")) savedConfig = c;
        setenv("HOME", home.c_str(), 1);
        // Without this variable the configuration is looked for in .config under HOME, which now
        // is the scratch home.
        unsetenv("XDG_CONFIG_HOME");
        // Must follow the changes to the environment, or it would find the real user's folder.
        options.folders["downloads"] = cvn::uikit::userDownloadsFolder();
        // Takes the place of the base's chooser, so fileRequests stays empty in these tests.
        options.fileChooser = [this](void*, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            std::vector<std::string> files;
            if (rq.mode == "open") files = {home + "/picked/a.txt"};
            if (rq.mode == "open-multiple") files = {home + "/picked/b.txt"};
            // A save dialog here does name an existing file, so the page can check that such an
            // answer gives it no details of the file.
            if (rq.mode == "save") files = {home + "/picked/other.txt"};
            // The user answers this one only when the test says.
            if (rq.caption == "held") {
                // Keeping the callback and returning leaves the page's request open until the test
                // calls it.
                held = std::move(answer);
                return;
            }
            post_to_main_thread([answer = std::move(answer), files] { answer(files); });
        };
    }
    // Puts the environment back after the base has finished, so that later tests in the same
    // process see the user's own values.
    void TearDown() override {
        PageKitTest::TearDown();
        restore("HOME", savedHome);
        restore("XDG_CONFIG_HOME", savedConfig);
    }
    // Unsets the variable if it was unset before; setting it to an empty text instead would be a
    // different state for programs that read it.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    std::string home;
    std::optional<std::string> savedHome, savedConfig;
    // Empty until a page opens a dialog with the caption "held"; the test checks this before it
    // calls it.
    std::function<void(std::vector<std::string>)> held;
};

TEST_F(PickedFilesTest, ThePagesReachTheDownloadsFolderAndTheDetailsOfWhatTheUserPicked) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/files.html");
    expectPassed(*root->probe,
                 {"the user's downloads folder", "picked files give their details, nothing beside them does",
                  "every file of a multiple pick, none of a save dialog's"});
    // Written by the page into the configured downloads folder, which the fixture left uncreated.
    // The file and the folder's mode show that the folder was made on demand, for its owner alone.
    std::ifstream saved(home + "/Fetched/saved.txt");
    std::string text;
    std::getline(saved, text);
    EXPECT_EQ("kept", text);
    struct stat st {};
    ASSERT_EQ(0, stat((home + "/Fetched").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    // Another window's page, while the first is still open, then the first window's next page.
    const std::vector<std::string> next = {"the next page has none of the last page's picks"};
    // The last page's "done" would otherwise satisfy the next wait at once, before the new page
    // had run.
    root->probe->notes.clear();
    sciter::om::hasset<PageWindow> other(new PageWindow(u"this://app/files-next.html"));
    SciterWindowExec(other->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return root->probe->has("done"); }, kColourWaitSeconds)) << joined(*root->probe);
    expectPassed(*root->probe, next);
    // Closed again so that one window is left; the evaluation at the end expects exactly one
    // answer.
    SciterWindowExec(other->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    root->probe->notes.clear();
    // The window stays and its page changes, the second way in which a pick could pass to a page
    // that did not make it.
    window->load_file(u"this://app/files-next.html");
    ASSERT_TRUE(runUntil([&] { return root->probe->has("done"); }, kColourWaitSeconds)) << joined(*root->probe);
    expectPassed(*root->probe, next);

    // The first page's last dialog, answered only now, gives the page that replaced it nothing.
    ASSERT_TRUE(held);
    // The page that asked is gone by now. The answer names a file that exists, so if it did reach
    // the new page, fileStat would succeed and give "granted".
    held({home + "/picked/a.txt"});
    std::optional<std::vector<std::string>> answers;
    kit->evaluateInWindowsForTesting("(() => { try { UIKitNative.fileStat('" + home +
                                         "/picked/a.txt'); return 'granted'; } catch (e) { return 'refused'; } })()",
                                     [&](std::vector<std::string> results) { answers = std::move(results); });
    ASSERT_TRUE(runUntil([&] { return answers.has_value(); }, kColourWaitSeconds));
    // Compared as a whole list: one window, one answer, and that one a refusal.
    EXPECT_EQ(std::vector<std::string>{"refused"}, *answers);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// Files dragged from another program reach the page's drop zone as the files of an open dialog do; what is not a
// file of this machine does not.
TEST_F(PickedFilesTest, FilesDroppedOnThePageReachItsDropZoneAndGiveTheirDetails) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/drop.html");
    // The space in the name must travel as %20 in the URL and come back as a space in the path.
    std::ofstream(home + "/picked/two words.txt") << "12";
    const std::string url = "file://" + home + "/picked";
    // Five URLs, of which two may arrive: a plain local file and one with an escaped space. The
    // others name a different host, a web address and a file that does not exist.
    cvn::testing::XFileDrag drag(xvfb.display(), "Drop page", 100, 100,
                                 {url + "/a.txt", "file://fileserver" + home + "/picked/b.txt",
                                  "https://example.com/c.txt", url + "/two%20words.txt", url + "/missing.txt"});
    // Each poll moves the drag one step on. The page's note is looked at once step returns true,
    // so the wait ends with both sides finished.
    ASSERT_TRUE(runUntil([&] { return drag.step() && root->probe->has("drop-done"); }, kColourWaitSeconds))
        << joined(*root->probe);
    EXPECT_TRUE(drag.accepted());
    std::vector<std::string> dropped;
    for (const auto& n : root->probe->notes)
        if (n.rfind("dropped:", 0) == 0) dropped.push_back(n);
    // Path and size in the order dropped: a.txt holds "12345" and gives 5, "two words.txt" holds
    // "12" and gives 2.
    EXPECT_EQ(dropped, (std::vector<std::string>{"dropped:" + home + "/picked/a.txt=5",
                                                 "dropped:" + home + "/picked/two words.txt=2"}));
    // What was left out of the drop stays out of the page's reach.
    std::optional<std::vector<std::string>> answers;
    // b.txt does exist on this machine under the same path, so a refusal cannot come from a
    // missing file. It was dropped under another host's name and therefore gave the page no
    // access.
    kit->evaluateInWindowsForTesting("(() => { try { UIKitNative.fileStat('" + home +
                                         "/picked/b.txt'); return 'granted'; } catch (e) { return 'refused'; } })()",
                                     [&](std::vector<std::string> results) { answers = std::move(results); });
    ASSERT_TRUE(runUntil([&] { return answers.has_value(); }, kColourWaitSeconds));
    EXPECT_EQ(std::vector<std::string>{"refused"}, *answers);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// A page with a transparent frame shows the desktop through its transparent parts once the desktop composites;
// while its window lets the mouse through, a press there reaches the window beneath instead of the page.
TEST_F(PageRuntimeTest, ASeeThroughWindowShowsWhatLiesBeneathAndLetsPressesThroughWhileAsked) {
    sciter::om::hasset<Root> root(new Root());
    Probe& probe = *root->probe;
    {
        // A scope of its own, so the first window is gone before the compositor starts and the
        // second window starts afresh under it.
        sciter::om::hasset<PageWindow> window;
        HWINDOW hwnd = open(*root, window, u"this://app/seethrough.html");
        EXPECT_TRUE(probe.has("seeThrough:false")) << "without a compositor: " << joined(probe);
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    }
    // Both openings use the same probe, and the first page's "done" must not end the second wait.
    probe.notes.clear();
    std::string error;
    ASSERT_TRUE(xvfb.startCompositor(&error)) << error;
    // The toolkit learns of the compositor through the main loop, some time after it has started.
    // A page opened earlier could still be told that nothing composites.
    ASSERT_TRUE(runUntil([] { return cvn::uikit::WebKitKit::desktopCompositesForTesting(); }, 60));
    // Made before the page's window and larger than it, so it lies beneath wherever the page is
    // transparent. It also counts the presses it receives.
    cvn::testing::XColouredWindow beneath(xvfb.display(), 0, 0, 600, 500, 0xFF0000);
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/seethrough.html");
    EXPECT_TRUE(probe.has("seeThrough:true")) << joined(probe);
    // The page sits at 100,100: its blue mark at its top-left corner, the rest shows the red window beneath.
    long mark = -1, clear = -1;
    EXPECT_TRUE(runUntil(
        [&] {
            // With the page at 100,100 these are its points 10,10, on the blue mark, and 150,100,
            // in the transparent part.
            mark = cvn::testing::xScreenPixel(xvfb.display(), 110, 110);
            clear = cvn::testing::xScreenPixel(xvfb.display(), 250, 200);
            return mark == 0x0000FF && clear == 0xFF0000;
        },
        60))
        << std::hex << "mark " << mark << ", beneath " << clear;

    // Click-through is set on the toolkit's window, which is reached from the page's handle by way
    // of the native window.
    void* gtkWindow = cvn::windows::windowOf(SciterGetNativeWindow(hwnd));
    ASSERT_NE(gtkWindow, nullptr);
    struct Row {
        const char* name;
        bool through;
    };
    int pressesBeneath = beneath.presses();
    // Letting presses through comes first, so the second row also proves that the setting can be
    // taken back on the same window.
    for (const Row row : {Row{"letting presses through", true}, Row{"taking presses", false}}) {
        SCOPED_TRACE(row.name);
        probe.notes.clear();
        cvn::windows::setClickThrough(gtkWindow, row.through);
        // A condition that is never true just runs the main loop for a second, here to let the new
        // setting reach the X server before the press.
        runUntil([] { return false; }, 1);
        // The point 150,100 in the window is 250,200 on the screen, the spot found red above, so
        // the press falls on a transparent part in both rows.
        ASSERT_TRUE(cvn::testing::xClickInWindow(xvfb.display(), "See-through page", 150, 100, 1));
        // A press let through adds one to the count beneath; a press that the page takes leaves
        // the count as it was.
        const int want = pressesBeneath + (row.through ? 1 : 0);
        // Waits for the side that should get the press. The second of extra time after it gives a
        // wrong delivery to the other side the chance to show before both are checked.
        EXPECT_TRUE(runUntil([&] { return row.through ? beneath.presses() == want : probe.has("down"); }, 30));
        runUntil([] { return false; }, 1);
        EXPECT_EQ(beneath.presses(), want);
        EXPECT_EQ(probe.has("down"), !row.through) << joined(probe);
        pressesBeneath = beneath.presses();
    }
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageRuntimeTest, DialogWindowsShareLiveValuesWithTheirOpener) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/dialog-opener.html");
    // The last two entries are values and not verdicts: the child page's number and its size,
    // which expectPassed matches by their bare names.
    expectPassed(*root->probe, {"a dialog window gets live parameters", "the dialog closes and its opener sees it",
                                "child:41", "child-size:300,200"});
    // The dialog's page and resources came through the opener's host.
    EXPECT_NE(window->requested.end(),
              std::find(window->requested.begin(), window->requested.end(), "this://app/dialog-child.html"));
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageRuntimeTest, LightboxesHoldTheWindowsInputUntilTheyClose) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/lightbox.html");
    expectPassed(*root->probe, {"closing paths give their values", "escape without a cancel button keeps the layer",
                                "a popup holds no input and handles no keys"});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageRuntimeTest, VirtualListsRenderOnlyTheRowsInView) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/virtual-list.html");
    expectPassed(*root->probe,
                 {"only the window of a long list is in the document", "scrolling renders only the rows in view",
                  "keys move the current item in single selection",
                  "a press makes a row current and a second one resets it when allowed",
                  "multiple selection toggles and keys only scroll", "a new items array starts from the top",
                  "items said to follow a short window are asked for at once",
                  "attendee rows come a window at a time and draw again only when their values change",
                  "attendee values held from earlier windows come as marks and draw as before"});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// The screen object's part that the dialog library uses: the front-end dialog flag.
class FrontendScreen : public sciter::om::asset<FrontendScreen> {
public:
    // Builds a new value at each call, so a script holds a snapshot and must ask again to see a
    // change of the flag.
    value getState() {
        value v;
        v.set_item("frontendModalShown", value(shown));
        return v;
    }
    void setFrontendModalState(bool on) { shown = on; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built at the first call and shared by the instances from then on. It is static because
        // the returned pointer has to stay valid after this method ends.
        static passport_def def("Screen",
                                {method<&FrontendScreen::getState>("getState"),
                                 method<&FrontendScreen::setFrontendModalState>("setFrontendModalState")},
                                {});
        return def.get();
    }
    bool shown = false;
};

// Global object for the dialog pages: besides the probe it offers the screen object, and both are
// read-only to scripts. The host reads the same two objects through the members.
class DialogRoot : public sciter::om::asset<DialogRoot> {
public:
    DialogRoot() {
        probe = new Probe();
        screen = new FrontendScreen();
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&DialogRoot::get_probe>("probe"), ro_property<&DialogRoot::get_screen>("screen")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<FrontendScreen> screen;
};

TEST_F(PageRuntimeTest, DialogLibraryOpensModalWindowsAndReturnsTheirValues) {
    sciter::om::hasset<DialogRoot> root(new DialogRoot());
    // The steps of open are written out here, since that helper takes a Root and this test has its
    // own root type.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/dialogs.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << joined(probe);
    expectPassed(probe, {"dialog windows close by each path with its value",
                         "a dialog that is not resizable ignores its size limits", "one front-end dialog at a time"});
    // Seen from the host: once the dialogs are over, the flag that the library raised must be down
    // again.
    EXPECT_FALSE(root->screen->shown);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(PageRuntimeTest, DialogsOfferMinimizingAndMaximizingOnlyWhenTheirComponentSaysTrue) {
    sciter::om::hasset<DialogRoot> root(new DialogRoot());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/dialog-functions.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    // Separate bits, with the values of the function flags in the Motif window hints, so a
    // window's permitted functions form one sum. Move, close and resize together are 4 + 32 + 2 =
    // 38.
    constexpr long kMove = 4, kResize = 2, kMinimize = 8, kMaximize = 16, kClose = 32;
    struct Case {
        const char* caption;
        long functions;
    };
    // Captions find the windows on the X server, so each has to be unique. "Functions yes" expects
    // the same as "Functions none": a value other than true does not count as consent.
    const Case cases[] = {
        {"Functions none", kMove | kClose | kResize},
        {"Functions min", kMove | kClose | kMinimize},
        {"Functions both", kMove | kClose | kResize | kMinimize | kMaximize},
        // A window that cannot be resized cannot be maximized either.
        {"Functions both fixed", kMove | kClose | kMinimize},
        {"Functions yes", kMove | kClose | kResize},
    };
    // Host and page go in step: the page notes that a dialog is up, the host reads its functions,
    // and the event at the end of the loop tells the page to go on. The order of the table
    // therefore has to match the page's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(runUntil([&] { return probe.has(std::string("functions:") + c.caption); }, kColourWaitSeconds))
            << joined(probe);
        long functions = -1;
        // Polled, because the page's note can come before the window's properties are on the X
        // server. A mismatch that lasts is printed with the last value read.
        EXPECT_TRUE(runUntil(
            [&] {
                functions = xWindowFunctions(xvfb.display(), c.caption);
                return functions == c.functions;
            },
            20))
            << "functions " << functions;
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"functions-read";
        ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    }
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << joined(probe);
    // An empty list of names: the page has nothing further to confirm, but a "fail:" note would
    // still count.
    expectPassed(probe, {});
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// A native behaviour that logs what it learns of its element.
class LoggingBehavior : public sciter::event_handler {
public:
    // The log belongs to the factory, which must outlive the handlers, as the last entry is
    // written when the window ends.
    explicit LoggingBehavior(std::vector<std::string>* log) : m_log(log) {}
    // Looks up the window from the element and the root from the window, so the logged line shows
    // that an element is already part of its document, and its window known, at the time of
    // attaching.
    void attached(HELEMENT he) override {
        HWINDOW hwnd = nullptr;
        SciterGetElementHwnd(he, &hwnd, true);
        HELEMENT root = nullptr;
        SciterGetRootElement(hwnd, &root);
        m_log->push_back("attached title=" + attribute(he, "title") + " window-id=" + attribute(root, "window-id") +
                         (SciterGetNativeWindow(hwnd) ? " native" : ""));
        m_hwnd = hwnd;
    }
    void detached(HELEMENT he) override {
        m_log->push_back("detached title=" + attribute(he, "title"));
        // The factory makes each handler with new and keeps no pointer, so the handler ends itself
        // here. No member may be touched after this.
        delete this;
    }
    bool handle_event(HELEMENT he, BEHAVIOR_EVENT_PARAMS& params) override {
        if (params.cmd == DOCUMENT_COMPLETE) m_log->push_back("complete title=" + attribute(he, "title"));
        // Not consumed, so the event goes on to other handlers.
        return false;
    }
    HWINDOW m_hwnd = nullptr;

private:
    // The text comes through a C callback, which cannot capture; the string to fill is passed as
    // the untyped argument. It is copied by its counted length, and it stays empty if the callback
    // is not called.
    static std::string attribute(HELEMENT he, const char* name) {
        std::u16string out;
        SciterGetAttributeByNameCB(
            he, name, [](const char16_t* s, unsigned n, void* p) { static_cast<std::u16string*>(p)->assign(s, n); },
            &out);
        return sciter::utf16_to_utf8(out);
    }
    std::vector<std::string>* m_log;
};

class LoggingFactory : public sciter::behavior_factory {
public:
    // The name that a style or attribute must give for this factory to be asked for a handler.
    LoggingFactory() : behavior_factory("probe-behavior") {}
    sciter::event_handler* create(HELEMENT) override { return new LoggingBehavior(&log); }
    std::vector<std::string> log;
};

TEST_F(PageRuntimeTest, BehaviourNamesReachTheHostAndFollowTheirElements) {
    // Declared before the window and so destroyed after it, since handlers write to its log until
    // the end.
    LoggingFactory factory;
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/behaviors.html");
    // The root's from the style sheet, the tagged element's from its attribute; an unknown name attaches nothing.
    std::vector<std::string> expected = {"attached title=hello window-id=probe-window native",
                                         "attached title= window-id=probe-window native", "complete title=hello",
                                         "complete title=", "detached title=hello"};
    // The two attachments may come in either order, and so may the two completions, so each pair
    // is sorted by itself. The groups keep their places, so an attachment after a completion would
    // still fail. The size checks keep a short log from being read past its end.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.begin() + std::min<size_t>(2, v.size()));
        if (v.size() >= 4) std::sort(v.begin() + 2, v.begin() + 4);
        return v;
    };
    EXPECT_EQ(sorted(expected), sorted(factory.log));
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    // The window's end detaches what is left.
    ASSERT_FALSE(factory.log.empty());
    // What is left is the root's handler, whose title is empty.
    EXPECT_EQ("detached title=", factory.log.back());
    SciterReleaseGlobalAsset(root.ptr());
}

// A native behaviour that provides frames: it holds the destination its element is bound to until it detaches.
class FrameSource : public sciter::event_handler {
public:
    // The slot is the factory's pointer, so the test can send frames to whatever destination the
    // element has at the moment.
    explicit FrameSource(sciter::video_destination** slot) : m_slot(slot) {}
    bool on_event(HELEMENT, HELEMENT, unsigned code, uintptr_t reason) override {
        if (code != VIDEO_BIND_RQ) return false;
        // The request can come without a destination. It is still answered with true, and the
        // destination held so far stays as it is.
        if (auto* offered = reinterpret_cast<sciter::video_destination*>(reason)) {
            // The new reference is taken before the old one is released, so being offered the same
            // destination twice cannot drop its last reference in between.
            offered->add_ref();
            if (*m_slot) (*m_slot)->release();
            *m_slot = offered;
        }
        return true;
    }
    void detached(HELEMENT) override {
        // Gives back the reference and clears the slot, which the test reads as the sign that the
        // element has gone. The slot belongs to the factory and remains after the handler is
        // deleted.
        if (*m_slot) (*m_slot)->release();
        *m_slot = nullptr;
        delete this;
    }

private:
    sciter::video_destination** m_slot;
};

class FrameSourceFactory : public sciter::behavior_factory {
public:
    FrameSourceFactory() : behavior_factory("probe-video") {}
    sciter::event_handler* create(HELEMENT) override { return new FrameSource(&destination); }
    // A single slot: with two such elements at once the later one would replace the first, so the
    // pages show one at a time.
    sciter::video_destination* destination = nullptr;
};

// The frame slots this process and the processes it started (the web process) have mapped.
int mappedFrameSlots() {
    namespace stdfs = std::filesystem;
    const pid_t self = getpid();
    // Reads the parent from /proc. A process name may hold spaces and brackets, so the fields are
    // counted from the last closing bracket: in "42 (a b) S 7" the text after it gives state S and
    // parent 7. A process that has ended meanwhile reads as an empty line and gives 0.
    const auto parentOf = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) return pid_t(0);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        return pid_t(parent);
    };
    int count = 0;
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Processes are the entries whose names are all digits; /proc holds many others.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = pid_t(std::stol(name));
        bool ours = false;
        // Climbs from the process through its parents until it meets this one, so helpers between
        // the two do not matter. It stops at pid 1, at the 0 that stands for an ended process, and
        // after 16 steps.
        for (int depth = 0; depth < 16 && pid > 1 && !ours; ++depth, pid = parentOf(pid)) ours = pid == self;
        if (!ours) continue;
        // For a process that is gone or may not be read, the stream yields no lines and adds
        // nothing.
        std::ifstream maps(entry.path() / "maps");
        // Each matching line is one mapping, so a slot mapped in two processes counts twice. The
        // tests compare totals with a baseline and do not rely on the number itself.
        for (std::string line; std::getline(maps, line);)
            if (line.find("memfd:uikit-video") != std::string::npos) ++count;
    }
    return count;
}

// Each time a video element joins the page and leaves again (as a share's view does), its frames stop being mapped
// anywhere and its name stops giving its canvas: nothing of it stays behind in the web process.
TEST_F(PageRuntimeTest, AVideoElementThatLeavesItsPageLeavesNoFramesMapped) {
    FrameSourceFactory factory;
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/video.html");
    const Probe& probe = *root->probe;
    // Four bytes a pixel, 64 * 48 * 4 = 12288 bytes, matching the size and the 32-bit format given
    // to start_streaming.
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x80);
    // Frames for the element while it has a destination, until the page says it shows one.
    const auto showsFrames = [&](const std::string& shown) {
        return runUntil(
            [&] {
                // Both conditions are needed: the reference keeps the object in memory, but the
                // element behind it may already have ended.
                if (factory.destination && factory.destination->is_alive()) {
                    factory.destination->start_streaming(64, 48, int(COLOR_SPACE_RGB32));
                    factory.destination->render_frame(pixels.data(), unsigned(pixels.size()));
                }
                return probe.has(shown);
            },
            kColourWaitSeconds);
    };
    // Taken with the page open and no video element added yet, so mappings that the page holds
    // anyway are not counted as left behind.
    const int before = mappedFrameSlots();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        fireInPages("video-add", value());
        ASSERT_TRUE(showsFrames("shown:" + n + ":64x48")) << joined(probe);
        // Shows that the counting does see the frames; without it a count that never changed would
        // pass the check after removal.
        EXPECT_GT(mappedFrameSlots(), before);
        fireInPages("video-remove", value());
        // Either ending stops the wait, so a canvas that still has its name fails at the next line
        // at once and not after the full time.
        ASSERT_TRUE(runUntil([&] { return probe.has("gone:" + n + ":unnamed") || probe.has("gone:" + n + ":named"); },
                             kColourWaitSeconds))
            << joined(probe);
        EXPECT_TRUE(probe.has("gone:" + n + ":unnamed")) << joined(probe);
        // The handler's detach and the unmapping in another process come at their own times, hence
        // the wait for both.
        EXPECT_TRUE(runUntil([&] { return !factory.destination && mappedFrameSlots() == before; }, 10))
            << mappedFrameSlots() << " frame slots mapped, " << before << " before the element came";
    }
    // A page that ends with an element showing gives up its frames too.
    fireInPages("video-add", value());
    // Numbers go on from the loop's 0 to 2, so this element is the page's fourth and reports as 3.
    ASSERT_TRUE(showsFrames("shown:3:64x48")) << joined(probe);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    // The page writes this note while it ends, which is why the global asset is released after
    // this point. The list is not empty here, as the wait above found a note in it.
    ASSERT_TRUE(runUntil([&] { return probe.notes.back().rfind("ended:", 0) == 0; }, kColourWaitSeconds))
        << joined(probe);
    EXPECT_EQ("ended:0x0", probe.notes.back());
    EXPECT_TRUE(runUntil([&] { return mappedFrameSlots() == before; }, 10))
        << mappedFrameSlots() << " frame slots mapped";
    SciterReleaseGlobalAsset(root.ptr());
}

// Tooltips as the user meets them, with the pointer over the controls: the tooltip of a button of the toolbar along
// the window's foot (the window at the foot of the screen) lies above the button, drawn, and covers no control it
// explains; the tooltip of a lobby row's Admit goes with its row, whether the row goes after the press or because
// another host admitted the attendee, while the pointer rests where it was.
TEST_F(PageRuntimeTest, TooltipsLieClearOfTheirControlAndGoWithTheirElement) {
    sciter::om::hasset<Root> root(new Root());
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = open(*root, window, u"this://app/tooltips.html");
    const Probe& probe = *root->probe;
    const std::string title = "Tooltips page";
    const auto screen = xScreenSize(xvfb.display());
    ASSERT_GT(screen[1], 0);
    // Puts the window's lower edge on the screen's: on a screen 768 high the 300 high window
    // starts at 468. A tooltip below the toolbar would then have no room.
    const int originX = 100, originY = screen[1] - 300;
    ASSERT_TRUE(runUntil([&] { return xPlaceWindow(xvfb.display(), title, originX, originY, 500, 300); }, 10));

    // Joining to an empty text turns every result into a string. Each window answers, and the
    // first answer with text is taken; a timeout gives an empty string, which callers treat as no
    // result.
    const auto evaluate = [&](const std::string& script) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("'' + (" + script + ")",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return std::string();
        for (const auto& r : *results)
            if (!r.empty()) return r;
        return std::string();
    };
    // The X server resizes the window before the page has laid itself out again, and boxes read
    // too early would be wrong.
    ASSERT_TRUE(runUntil([&] { return evaluate("innerWidth + 'x' + innerHeight") == "500x300"; }, 10));
    using Box = std::array<int, 4>;
    // Left, top, width and height in page coordinates. A reply that is not four numbers gives no
    // box, and the last cases use that to see that a row has gone.
    const auto boxOf = [&](const std::string& selector) {
        Box b{};
        const std::string text = evaluate("steps.box('" + selector + "')");
        if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]) != 4) return std::optional<Box>();
        return std::optional<Box>(b);
    };
    const auto text = [](const Box& b) {
        return std::to_string(b[0]) + "," + std::to_string(b[1]) + " " + std::to_string(b[2]) + "x" +
               std::to_string(b[3]);
    };
    // Every tooltip on the screen, in the window's coordinates: the view's own (a window of its own) and the page's.
    const auto tooltips = [&] {
        std::vector<Box> out;
        // Popups are windows of their own with screen coordinates; subtracting the origin makes
        // them comparable with the page's boxes.
        for (auto b : xPopupBoxes(xvfb.display())) out.push_back({b[0] - originX, b[1] - originY, b[2], b[3]});
        // Tooltips without a layout box or with hidden visibility are left out, as the user does
        // not see them. The rest come as rounded "left,top,width,height" texts joined by
        // semicolons.
        std::stringstream page(evaluate(
            "Array.from(document.querySelectorAll('[role=tooltip]')).filter((e) => e.getClientRects().length && "
            "getComputedStyle(e).visibility !== 'hidden').map((e) => { const r = e.getBoundingClientRect(); "
            "return [r.left, r.top, r.width, r.height].map(Math.round).join(','); }).join(';')"));
        for (std::string item; std::getline(page, item, ';');) {
            Box b{};
            if (std::sscanf(item.c_str(), "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]) == 4) out.push_back(b);
        }
        return out;
    };
    const auto listed = [&](const std::vector<Box>& boxes) {
        std::string all;
        for (const auto& b : boxes) all += text(b) + "; ";
        return all;
    };
    // Rests the pointer on the element until the page has seen it there and a tooltip has come up; small moves, as
    // a hand makes, let the view ask for its tooltip again.
    const auto hover = [&](const std::string& selector, const std::string& over) {
        const auto box = boxOf(selector);
        if (!box) return std::vector<Box>();
        // The middle of the element: a box at 10,260 of 40 by 30 gives 30,275.
        const int x = (*box)[0] + (*box)[2] / 2, y = (*box)[1] + (*box)[3] / 2;
        bool seen = false;
        // Sideways by one pixel in turn, as a pointer moved to the place where it already is would
        // give the page no new event.
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            if (!runUntil([&] { return xMoveInWindow(xvfb.display(), title, x + attempt % 2, y); }, 10)) break;
            seen = runUntil([&] { return probe.has("over:" + over); }, 1);
        }
        // Noted apart from the tooltip's absence, so a failure tells whether the pointer or the
        // tooltip was missing.
        EXPECT_TRUE(seen) << "the page never saw the pointer over " << selector << "; notes: " << joined(probe);
        std::vector<Box> shown;
        for (int attempt = 0; seen && attempt < 10 && shown.empty(); ++attempt) {
            xMoveInWindow(xvfb.display(), title, x + 1 + attempt % 2, y);
            runUntil(
                [&] {
                    shown = tooltips();
                    return !shown.empty();
                },
                1);
        }
        return shown;
    };
    // The page's white where the pointer shows nothing: the pointer rests there between cases.
    const auto rest = [&] {
        EXPECT_TRUE(xMoveInWindow(xvfb.display(), title, 100, 150));
        // Waits for the last tooltip to go, so that the next case cannot take it for its own.
        EXPECT_TRUE(runUntil([&] { return tooltips().empty(); }, 10)) << listed(tooltips());
    };
    // The page lies where the test placed it: the toolbar's button colour at its button's centre on the screen.
    const auto mute = boxOf("#mute");
    ASSERT_TRUE(mute);
    // Read four pixels in from the button's left and top edges. The match also shows that page and
    // screen coordinates differ by the origin alone, which the pointer positions and tooltip boxes
    // rely on.
    EXPECT_TRUE(runUntil(
        [&] { return xScreenPixel(xvfb.display(), originX + (*mute)[0] + 4, originY + (*mute)[1] + 4) == 0x3C4248; },
        kColourWaitSeconds));

    struct Control {
        const char* selector;
        const char* over;
        // At the window's foot: the tooltip lies above it.
        bool atFoot;
    };
    for (const Control& c : {Control{"#mute", "mute", true}, Control{"#pressed .admit", "admit:pressed", false}}) {
        SCOPED_TRACE(c.selector);
        rest();
        const auto control = boxOf(c.selector);
        ASSERT_TRUE(control);
        const auto shown = hover(c.selector, c.over);
        // The view's tooltips and the page's are listed together, so a control explained by both
        // at once would give two.
        ASSERT_EQ(1u, shown.size()) << listed(shown);
        const Box& tip = shown[0];
        SCOPED_TRACE("tooltip " + text(tip) + ", control " + text(*control));
        // Two boxes are apart when one lies wholly above, below, left or right of the other.
        // Touching edges count as apart: a tooltip from 225 with height 25 ends at 250 and clears
        // a control that starts there.
        const bool clear = tip[1] + tip[3] <= (*control)[1] || tip[1] >= (*control)[1] + (*control)[3] ||
                           tip[0] + tip[2] <= (*control)[0] || tip[0] >= (*control)[0] + (*control)[2];
        EXPECT_TRUE(clear) << "the tooltip covers its control";
        if (c.atFoot) EXPECT_LE(tip[1] + tip[3], (*control)[1]) << "not above the control";
        // Whole inside the window, so on the screen too.
        EXPECT_GE(tip[0], 0);
        EXPECT_GE(tip[1], 0);
        EXPECT_LE(tip[0] + tip[2], 500);
        EXPECT_LE(tip[1] + tip[3], 300);
        // Drawn: its box shows something else once it has gone.
        const int px = originX + tip[0] + 3, py = originY + tip[1] + tip[3] / 2;
        // Taken near the tooltip's left edge at half its height while it shows. The same point is
        // read again after the pointer has left; an equal colour would mean that the box was there
        // but never painted.
        const long drawn = xScreenPixel(xvfb.display(), px, py);
        rest();
        EXPECT_TRUE(runUntil([&] { return xScreenPixel(xvfb.display(), px, py) != drawn; }, kColourWaitSeconds))
            << std::hex << "the tooltip's box shows " << drawn << " with and without it";
    }

    struct Gone {
        const char* row;
        // Pressed here; otherwise the row goes as another host admits the attendee.
        bool pressed;
    };
    // Two ways for a row to go under a resting pointer: by the user's own press, and from
    // elsewhere with no input at all, where no pointer event tells the view to drop its tooltip.
    for (const Gone& g : {Gone{"pressed", true}, Gone{"others", false}}) {
        SCOPED_TRACE(g.row);
        rest();
        ASSERT_EQ("true", evaluate(std::string("steps.lobby('") + g.row + "')"));
        const std::string admit = std::string("#") + g.row + " .admit";
        const auto box = boxOf(admit);
        ASSERT_TRUE(box);
        const auto shown = hover(admit, std::string("admit:") + g.row);
        ASSERT_FALSE(shown.empty()) << "no tooltip over Admit";
        if (g.pressed) {
            // One pixel right of the centre, within the small moves that hover makes, so the press
            // comes where the pointer already rests.
            ASSERT_TRUE(
                xClickInWindow(xvfb.display(), title, (*box)[0] + (*box)[2] / 2 + 1, (*box)[1] + (*box)[3] / 2, 1));
            ASSERT_TRUE(runUntil([&] { return probe.has(std::string("admit:") + g.row); }, 10)) << joined(probe);
        } else {
            ASSERT_EQ("true", evaluate(std::string("steps.admitElsewhere('") + g.row + "')"));
        }
        // The element must be gone first; from then on its tooltip has two seconds to follow.
        ASSERT_TRUE(runUntil([&] { return !boxOf(admit); }, 10));
        EXPECT_TRUE(runUntil([&] { return tooltips().empty(); }, 2)) << listed(tooltips());
        // And none comes back while the pointer rests there.
        runUntil([] { return false; }, 1);
        // The pointer has not moved since, so a tooltip found now would belong to an element that
        // no longer exists.
        EXPECT_TRUE(tooltips().empty()) << listed(tooltips());
    }

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace
