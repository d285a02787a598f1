/*
 * Runs the window behaviours through the kit's factory list and event entry point, with no page or
 * native window behind them. Elements are made-up handles; the services installed by the fixture
 * map them to ids, a view and a window, and record the settings calls as text. The "ui-window"
 * behaviour reports to a real registry, whose listener shows what came through. The services are
 * global, so they are set before each test and cleared after it.
 */
#include "UIWindows/Behaviours/WindowBehaviours.h"

#include "UIWindows/UIWindowsController.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sciter {
namespace {

class RecordingListener final : public Controllers::UIWindowsControllerListener {
public:
    void onWindowOpened(const std::string& id, void*) override { calls.push_back("opened " + id); }
    void onWindowClosed(const std::string& id) override { calls.push_back("closed " + id); }
    std::vector<std::string> calls;
};

// Nothing lies at the address made here: the result serves as a map key or for comparison and must
// not be dereferenced.
HELEMENT element(uintptr_t n) { return reinterpret_cast<HELEMENT>(n); }

class WindowBehavioursTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerWindowBehaviours();
        registerWindowBehaviours();  // a second call adds nothing
        windows.add(&listener);
        WindowBehaviourServices s;
        s.windowId = [this](HELEMENT he) { return ids[he]; };
        // Element 3 has an id but no view, which separates a missing view from a view without a
        // window.
        s.view = [this](HELEMENT he) -> void* { return he == element(3) ? nullptr : &view; };
        s.windows = [this] { return &windows; };
        // The flag is read at each call, so a test can take the window away between runs without
        // setting the services again.
        s.windowOf = [this](void* v) -> void* { return v == &view && hasWindow ? &window : nullptr; };
        s.setOnAllWorkspaces = [this](void*, bool on) {
            calls.push_back(std::string("workspaces ") + (on ? "1" : "0"));
        };
        s.setFloating = [this](void*, bool on) { calls.push_back(std::string("floating ") + (on ? "1" : "0")); };
        setWindowBehaviourServices(std::move(s));
    }
    void TearDown() override {
        windows.remove(&listener);
        // The installed functions capture the fixture, so they are replaced before it is
        // destroyed.
        setWindowBehaviourServices({});
    }

    // Runs a behaviour's life through the kit's entry point: attach, the events, detach.
    static void run(const char* name, HELEMENT he, const std::vector<unsigned>& events) {
        behavior_factory* factory = nullptr;
        for (auto* f : behavior_factory::list()) {
            if (std::strcmp(f->name, name) == 0) factory = f;
        }
        ASSERT_NE(factory, nullptr) << name;
        // Each run gets a new handler, so what a behaviour remembers about having reported or
        // applied does not carry over to the next run.
        event_handler* handler = factory->create(he);
        INITIALIZATION_PARAMS attach{BEHAVIOR_ATTACH};
        event_handler::element_proc(handler, he, HANDLE_INITIALIZATION, &attach);
        for (unsigned cmd : events) {
            BEHAVIOR_EVENT_PARAMS params;
            params.cmd = cmd;
            params.he = he;
            // False means the behaviour only observed the event and did not consume it, leaving it
            // for other handlers.
            EXPECT_FALSE(event_handler::element_proc(handler, he, HANDLE_BEHAVIOR_EVENT, &params));
        }
        // The settings behaviours delete themselves when detached, so the handler must not be used
        // or deleted after this call.
        INITIALIZATION_PARAMS detach{BEHAVIOR_DETACH};
        event_handler::element_proc(handler, he, HANDLE_INITIALIZATION, &detach);
    }

    Controllers::UIWindowsController windows{{}};
    RecordingListener listener;
    std::map<HELEMENT, std::string> ids = {{element(1), "main"}, {element(2), ""}, {element(3), "share"}};
    int view = 0, window = 0;
    bool hasWindow = true;
    std::vector<std::string> calls;
};

TEST_F(WindowBehavioursTest, UiWindowReportsOpeningOnceAndAlwaysTheClosing) {
    struct Case {
        const char* what;
        HELEMENT he;
        std::vector<unsigned> events;
        std::vector<std::string> heard;
        bool warned;
    };
    // In the first row CUSTOM does nothing, the first completion opens "main", the second is
    // ignored and the detach closes it. In the second row the detach reports a closing for an id
    // that was never opened, so the registry warns and the listener hears nothing. An empty id is
    // not reported at all, hence no warning in the third.
    const Case cases[] = {
        {"completed twice",
         element(1),
         {CUSTOM, DOCUMENT_COMPLETE, DOCUMENT_COMPLETE},
         {"opened main", "closed main"},
         false},
        {"torn down early", element(1), {CUSTOM}, {}, true},
        {"no window id", element(2), {DOCUMENT_COMPLETE}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listener.calls.clear();
        cvn::testing::LogCapture log;
        run("ui-window", c.he, c.events);
        EXPECT_EQ(listener.calls, c.heard);
        EXPECT_EQ(log.contains(Log::WRN, "Closing non-existent window main"), c.warned);
        // Also shows that a row leaves nothing registered for the next one to trip over.
        EXPECT_EQ(windows.getWindowHandle("main"), nullptr);
    }
}

TEST_F(WindowBehavioursTest, SettingsApplyOncePerPage) {
    struct Case {
        const char* name;
        std::vector<unsigned> events;
        bool hasWindow;
        std::vector<std::string> calls;
    };
    // The "osx-floating" row gets its calls from CUSTOM, and the completion that follows adds
    // none. For "use-spaces" CUSTOM is not enough, as the fourth row shows with no calls. The last
    // row has a view but no window, so there is nothing to set.
    const Case cases[] = {
        {"use-spaces", {CUSTOM, DOCUMENT_COMPLETE, DOCUMENT_COMPLETE}, true, {"workspaces 1"}},
        {"no-spaces", {DOCUMENT_COMPLETE}, true, {"workspaces 0", "floating 0"}},
        {"osx-floating", {CUSTOM, DOCUMENT_COMPLETE}, true, {"workspaces 1", "floating 1"}},
        {"use-spaces", {CUSTOM}, true, {}},
        {"use-spaces", {DOCUMENT_COMPLETE}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " window=" << c.hasWindow << " events=" << c.events.size());
        calls.clear();
        hasWindow = c.hasWindow;
        run(c.name, element(1), c.events);
        EXPECT_EQ(calls, c.calls);
    }
    // An element without a view is left alone.
    calls.clear();
    // Here windowOf has no view to work from, though this behaviour would apply at the first
    // event.
    run("osx-floating", element(3), {DOCUMENT_COMPLETE});
    EXPECT_TRUE(calls.empty());
}

TEST_F(WindowBehavioursTest, UseSpacesLogsItsValueAtDebugLevel) {
    // The logger folds a line equal to the one before it, which an earlier test may have logged (the fixture's view
    // and window can have the same addresses again).
    LOGS(Log::DBG, "[test] use-spaces");
    // Starts after the separating line, so that line is not among those captured.
    cvn::testing::LogCapture log;
    run("use-spaces", element(1), {DOCUMENT_COMPLETE});
    size_t lines = 0;
    for (const auto& line : log.lines()) {
        // Other lines may be logged during the run; those without this text are passed over.
        if (line.text.find("[screen][space] update collection behavior") == std::string::npos) continue;
        ++lines;
        EXPECT_EQ(line.level, Log::DBG);
        EXPECT_NE(line.text.find("apply use-spaces (101)"), std::string::npos) << line.text;
    }
    // Without this count the test would pass when nothing was logged, since the checks in the loop
    // would not run.
    EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace sciter
