/*
 * Checks the selection model behind the share picker: which items exist after a refresh, which
 * state each has, and how a choice on one level shows on the others. Items form a tree of group,
 * process and window, and a selection refers to them by item id, which is separate from the window
 * id of the screen source. The fixture edits a scripted window stack and calls refresh() to turn
 * it into items; a window opened without a refresh has no item yet. States are then read through
 * the facade's main configuration.
 */
#include "cvn_vzcapture/SILConfig.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::screencapture::TestScreenSource;
using cvn::screencapture::WindowInfo;

// Item states by name: what a user sees in the share picker.
constexpr auto kNo = SharedItemCfg::NotSelected;
constexpr auto kMixed = SharedItemCfg::Mixed;
constexpr auto kYes = SharedItemCfg::Selected;

class ShareSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        VZDesktopCapture::setSourceFactoryForTesting([this] {
            auto source = std::make_unique<TestScreenSource>();
            // Borrowed from the facade's source: null until the factory has run, and not to be
            // used after the facade is released.
            desktop = source.get();
            return source;
        });
        capture = new VZDesktopCapture;
        config = capture->mainConfig();
    }
    void TearDown() override {
        capture->releaseRef();
        VZDesktopCapture::setSourceFactoryForTesting({});
    }

    // A window on top of the others.
    void open(uint32_t id, uint32_t pid, const std::string& app, const std::string& title,
              int32_t layer = cvn::screencapture::kLayerNormal) {
        TestScreenSource::Window w;
        // The path after the title is the key that ties windows to an application: the same app
        // name under another pid gives the same key.
        w.info = WindowInfo{id, pid, app, title, "/usr/bin/" + app, layer, {0, 0, 100, 100}, true};
        // The front of the stack is the top, the order in which the window list is read.
        desktop->stack.insert(desktop->stack.begin(), w);
    }
    void close(uint32_t id) {
        std::erase_if(desktop->stack, [id](const auto& w) { return w.info.id == id; });
    }
    void refresh() { capture->refresh(); }

    // Null when the last refresh produced no window item for this id.
    const SharedItemInfo* window(uint32_t windowId) {
        for (SharedItemInfo* w : capture->items()->current().windows) {
            if (w->windowId == windowId) return w;
        }
        return nullptr;
    }
    SharedItemCfg::State state(const SharedItemInfo* item) { return config->getItemState(item->id); }

    TestScreenSource* desktop = nullptr;
    VZDesktopCapture* capture = nullptr;
    SILConfig* config = nullptr;
};

TEST_F(ShareSelectionTest, IdsAndStatesLastAcrossRefreshes) {
    open(1, 100, "editor", "One");
    open(2, 100, "editor", "Two");
    refresh();
    const uint32_t windowId = window(1)->id;
    // Two steps up from a window: its process, then its group.
    const uint32_t groupId = window(1)->parent->parent->id;
    config->selectItem(windowId, false);
    refresh();
    ASSERT_TRUE(window(1));
    EXPECT_EQ(window(1)->id, windowId);
    EXPECT_EQ(state(window(1)), kNo);
    // Gone for one refresh: a new id when it comes back.
    close(1);
    // This refresh sees the window gone and drops its item; without it the reopened window would
    // look like one that never left.
    refresh();
    open(1, 100, "editor", "One");
    refresh();
    EXPECT_NE(window(1)->id, windowId);
    const uint32_t processId = window(1)->parent->id;
    // The application restarted: a new process item, the same group with its state.
    config->selectItem(groupId, false);
    // The old process vanishes and the new one appears within a single refresh. The shared key
    // "/usr/bin/editor" lets the group carry on, while pid 200 needs a process item of its own.
    desktop->stack.clear();
    open(3, 200, "editor", "Three");
    refresh();
    EXPECT_EQ(window(3)->parent->parent->id, groupId);
    EXPECT_NE(window(3)->parent->id, processId);
    EXPECT_EQ(state(window(3)->parent->parent), kNo);
}

TEST_F(ShareSelectionTest, NewWindowsTakeTheirProcessState) {
    struct Case {
        const char* what;
        std::vector<bool> existing;  // selection of the process's windows before the new one comes
        SharedItemCfg::State newWindow;
    };
    // A process with a clear state passes it on to its new window. A mixed one gives no answer, so
    // newItemsSelected, set to false below, decides.
    const Case cases[] = {
        {"selected process", {true, true}, kYes},
        {"process not selected", {false, false}, kNo},
        {"mixed process", {true, false}, kNo},  // the default: new items not selected here
    };
    config->newItemsSelected = false;
    uint32_t pid = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pid for each case gives a process without earlier choices. Its windows are
        // numbered from it: pid 301 has 3010 and 3011, and the new one is 3019.
        ++pid;
        desktop->stack.clear();
        for (size_t i = 0; i < c.existing.size(); ++i) open(uint32_t(pid * 10 + i), pid, "app", "W");
        // The existing windows need items before they can be selected, and the new window must
        // come in a later refresh to count as new.
        refresh();
        for (size_t i = 0; i < c.existing.size(); ++i)
            config->selectItem(window(uint32_t(pid * 10 + i))->id, c.existing[i]);
        open(pid * 10 + 9, pid, "app", "New");
        refresh();
        EXPECT_EQ(state(window(pid * 10 + 9)), c.newWindow);
    }
}

// A window by its X id: shared when the main selection holds it; a pop-up stands for its own window below it.
TEST_F(ShareSelectionTest, AWindowIsSharedByItsIdWhileOnScreenAndSelected) {
    config->newItemsSelected = false;
    open(2, 100, "editor", "Two");
    open(1, 100, "editor", "One");
    // Each window goes on top, so the stack from the front is 4, 3, 1, 2. The first window of pid
    // 100 beneath the pop-up is therefore 1, which is selected, and not 2, which is not.
    open(3, 100, "editor", "", cvn::screencapture::kLayerPopUp);
    open(4, 200, "viewer", "Four");
    refresh();
    config->selectItem(window(1)->id, true);
    config->selectItem(window(2)->id, false);
    config->selectItem(window(4)->id, false);
    struct Case {
        uint32_t windowId;
        bool shared;
    };
    // 99 is in no snapshot, so the answer is false without asking the selection.
    const Case cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowId);
        EXPECT_EQ(capture->isWindowShared(c.windowId), c.shared);
    }
    // Closed, it is no longer shared, before any refresh.
    close(1);
    // isWindowShared takes a new snapshot, so the window is missed there although its item and its
    // selected state still exist.
    EXPECT_FALSE(capture->isWindowShared(1));
}

TEST_F(ShareSelectionTest, WindowChoicesMakeTheirProcessAndGroupMixed) {
    open(1, 100, "editor", "One");
    open(2, 100, "editor", "Two");
    refresh();
    const SharedItemInfo* process = window(1)->parent;
    // Deselecting the process also clears both windows, which gives the steps below a known start.
    config->selectItem(process->id, false);
    EXPECT_EQ(state(process), kNo);
    struct Step {
        uint32_t windowId;
        bool selected;
        SharedItemCfg::State process, group;
    };
    // One of two windows selected is mixed, both is selected, and taking one back is mixed again.
    // The group holds this one process, so it shows the same state.
    const Step steps[] = {{1, true, kMixed, kMixed}, {2, true, kYes, kYes}, {1, false, kMixed, kMixed}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.windowId);
        config->selectItem(window(s.windowId)->id, s.selected);
        EXPECT_EQ(state(process), s.process);
        EXPECT_EQ(state(process->parent), s.group);
    }
}

TEST_F(ShareSelectionTest, AnApplicationWithOnlyUntitledWindowsListsThemAll) {
    // Neither of this application's windows qualifies as a normal entry: one has no title, the
    // other is also in the pop-up layer. With no titled window to stand for them, both are listed.
    open(1, 100, "player", "");
    open(2, 100, "player", "", cvn::screencapture::kLayerPopUp);
    open(3, 200, "editor", "Doc");
    open(4, 200, "editor", "");  // a pop-up of an application that has a titled window
    refresh();
    ASSERT_TRUE(window(1));
    ASSERT_TRUE(window(2));
    EXPECT_EQ(window(1)->name, "player");  // named after the application
    EXPECT_EQ(window(1)->parent, window(2)->parent);
    EXPECT_TRUE(window(3));
    EXPECT_FALSE(window(4));
}

TEST_F(ShareSelectionTest, UnknownIdsFallBackToTheDefault) {
    cvn::testing::LogCapture log;
    // newItemsSelected starts as true, and an unknown id takes its value besides logging the
    // error.
    EXPECT_EQ(config->getItemState(999), kYes);
    EXPECT_TRUE(log.contains(Log::PNC, "SILConfig::getItemState(999) - item not found"));
    config->newItemsSelected = false;
    EXPECT_EQ(config->getItemState(999), kNo);
    config->selectItem(999, true);
    // The second number in the message is the requested state, true printed as 1.
    EXPECT_TRUE(log.contains(Log::PNC, "SILConfig::setState(999, 1) - item not found!"));
    // The application's own process is not listed.
    EXPECT_FALSE(config->isOurAppSelected());
    config->newItemsSelected = true;
    EXPECT_TRUE(config->isOurAppSelected());
    config->setOurAppSelected(false);
    EXPECT_TRUE(log.contains(Log::PNC, "Ignore setOurAppSelected - process not found"));
}

TEST_F(ShareSelectionTest, OurOwnApplicationCanBeLeftOut) {
    // The real pid makes the facade take this window as its own; no main window is set, so it is
    // not filtered out.
    open(1, uint32_t(getpid()), "corvana", "Main");
    refresh();
    config->setOurAppSelected(false);
    EXPECT_FALSE(config->isOurAppSelected());
    // The choice is made for the application and reaches its window.
    EXPECT_EQ(state(window(1)), kNo);
}

TEST_F(ShareSelectionTest, SelectingAMonitorPastTheEndSelectsTheFirst) {
    desktop->monitorList = {{"A", {0, 0, 800, 600}}, {"B", {800, 0, 1600, 600}}};
    struct Case {
        unsigned index, selected;
    };
    // Valid indexes are 0 and 1. Starting from 1 makes the fall back to 0 in the second row a
    // visible change.
    const Case cases[] = {{1, 1}, {2, 0}, {0, 0}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The return value is the index really chosen, so a caller can learn that its request was
        // replaced.
        EXPECT_EQ(config->selectMonitor(c.index), c.selected);
        EXPECT_EQ(config->selectedMonitorIdx(), c.selected);
    }
    EXPECT_EQ((*capture->monitors())[1].label, "2. B [800x600]");
}

TEST_F(ShareSelectionTest, ASecondSelectionCopiesTheMainOneAndKeepsTheFacadeAlive) {
    open(1, 100, "editor", "One");
    refresh();
    config->selectItem(window(1)->id, false);
    config->desktopShared = false;
    SILConfig* other = capture->createNewConfig();
    EXPECT_FALSE(other->desktopShared);
    // The copy includes the item states, not just the flags.
    EXPECT_EQ(other->getItemState(window(1)->id), kNo);
    other->selectItem(window(1)->id, true);
    // From here on the two are independent: selecting in the copy leaves the main one as it was.
    EXPECT_EQ(state(window(1)), kNo);
    // Read while the second selection is alive, so the drop by one shows that it held a reference
    // to the facade.
    const int32_t refs = capture->refCount();
    other->releaseRef();
    EXPECT_EQ(capture->refCount(), refs - 1);
}

}  // namespace
