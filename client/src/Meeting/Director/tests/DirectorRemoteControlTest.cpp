/*
 * Checks that the object made by remoteControlOf passes a surface's calls on to a
 * DirectorController. A recording controller stands in for the real one: the tests set its mode,
 * fire its signal and read back the text line it keeps for each send call. They cover when
 * directing() is true, how changes reach a handler, and which input arrives in what form.
 */
#include "Meeting/Director/DirectorRemoteControl.h"

#include "Meeting/Director/DirectorController.h"

#include <boost/signals2/signal.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Director::DirectorController;
using Mode = DirectorController::Mode;

// A director controller in a chosen mode that records what it is asked to send.
class RecordingDirector final : public DirectorController {
public:
    State getState() const override { return State{mode}; }
    boost::signals2::connection connectStateChanged(std::function<void()> handler) override {
        return changed.connect(std::move(handler));
    }
    // The fields are event, button, clicks, x, y and modifiers, so event 1 with the main button,
    // one click at 10, 12 and shift held gives "mouse 1 0 1 10 12 1".
    void sendMouseEvent(MouseEvent event, int button, int clicks, int x, int y, int modifiers) override {
        sent.push_back("mouse " + std::to_string(int(event)) + " " + std::to_string(button) + " " +
                       std::to_string(clicks) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(modifiers));
    }
    void sendWheelEvent(int dx, int dy, int modifiers) override {
        sent.push_back("wheel " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(modifiers));
    }
    void sendKeyEvent(const std::string& text, int keyCode, bool down, bool repeat, int modifiers) override {
        sent.push_back("key \"" + text + "\" " + std::to_string(keyCode) + (down ? " down" : " up") +
                       (repeat ? " repeat " : " ") + std::to_string(modifiers));
    }

    Mode mode = Mode::None;
    // Calling the signal runs its handlers before it returns, so a test can check their effect on
    // the next line.
    boost::signals2::signal<void()> changed;
    std::vector<std::string> sent;
};

TEST(DirectorRemoteControlTest, TheInertControllerNeverDirectsAndNoControllerGivesNoRemoteControl) {
    EXPECT_EQ(Meeting::remoteControlOf(nullptr), nullptr);
    const auto remote = Meeting::remoteControlOf(Director::createDirectorController());
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(remote->directing());
    // A connection object still comes back, but one that is not connected.
    EXPECT_FALSE(remote->connectChanged([] {}).connected());
}

// The user directs only in mode director; the controller's changes reach the surface's handler.
TEST(DirectorRemoteControlTest, DirectsOnlyInModeDirectorAndHearsTheControllersChanges) {
    const auto director = std::make_shared<RecordingDirector>();
    const auto remote = Meeting::remoteControlOf(director);
    ASSERT_NE(remote, nullptr);
    struct Row {
        Mode mode;
        bool directing;
    };
    const Row rows[] = {{Mode::None, false}, {Mode::Dependant, false}, {Mode::Director, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.mode));
        // Only the field changes; remote is kept and no signal is fired, so directing() has to
        // read the controller's state at each call.
        director->mode = row.mode;
        EXPECT_EQ(remote->directing(), row.directing);
    }
    int heard = 0;
    // Declared after heard, so it disconnects before the counter its lambda refers to goes away.
    boost::signals2::scoped_connection connection = remote->connectChanged([&] { ++heard; });
    director->changed();
    EXPECT_EQ(heard, 1);
}

// The surface's mouse kinds are the director's events; a kind it has no event for is dropped, the rest of the input
// goes through as it came.
TEST(DirectorRemoteControlTest, SendsTheSurfacesInputAndDropsUnknownMouseKinds) {
    using Input = Meeting::RemoteControlInput;
    const auto director = std::make_shared<RecordingDirector>();
    const auto remote = Meeting::remoteControlOf(director);
    ASSERT_NE(remote, nullptr);
    struct Row {
        int32_t kind;
        std::vector<std::string> sent;
    };
    // The last two rows step just below kMove and just above kDrag, and expect nothing to be sent.
    const Row rows[] = {
        {Input::kMove, {"mouse 0 0 1 10 12 1"}},
        {Input::kDown, {"mouse 1 0 1 10 12 1"}},
        {Input::kUp, {"mouse 2 0 1 10 12 1"}},
        {Input::kDrag, {"mouse 3 0 1 10 12 1"}},
        {Input::kMove - 1, {}},
        {Input::kDrag + 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // Without this the kDown row would find the kMove line still in front of its own.
        director->sent.clear();
        remote->sendMouseEvent(row.kind, Input::kMain, 1, 10, 12, Input::kShift);
        EXPECT_EQ(director->sent, row.sent);
    }
    director->sent.clear();
    remote->sendWheelEvent(1, -1, Input::kControl);
    remote->sendKeyEvent("a", 38, true, true, Input::kShortcut);
    // Control is recorded as 2 and the shortcut modifier as 16; a key that isn't repeated would
    // have a single space where " repeat " stands.
    EXPECT_EQ(director->sent, (std::vector<std::string>{"wheel 1 -1 2", "key \"a\" 38 down repeat 16"}));
}

}  // namespace
