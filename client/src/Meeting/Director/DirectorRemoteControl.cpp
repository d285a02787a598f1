/*
 * Forwards the drawing surface's calls to the director controller it shares, asserting the main
 * thread first and keeping no state of its own. Objects are meant to come from remoteControlOf,
 * which turns a null controller into a null result; the methods here dereference m_director
 * without a check and rely on that.
 */
#include "Meeting/Director/DirectorRemoteControl.h"

#include "Meeting/Director/DirectorController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

// The surface's kinds, buttons and modifier bits are those the director's sends take.
DirectorRemoteControl::DirectorRemoteControl(std::shared_ptr<Director::DirectorController> director)
    : m_director(std::move(director)) {}

DirectorRemoteControl::~DirectorRemoteControl() = default;

bool DirectorRemoteControl::directing() {
    CVN_DCHECK_MAIN_THREAD();
    return m_director->getState().mode == Director::DirectorController::Mode::Director;
}

boost::signals2::connection DirectorRemoteControl::connectChanged(std::function<void()> handler) {
    CVN_DCHECK_MAIN_THREAD();
    return m_director->connectStateChanged(std::move(handler));
}

void DirectorRemoteControl::sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y,
                                           int32_t modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    // The range check has to come before the cast: a kind below kMove or above kDrag would
    // otherwise reach the controller as a MouseEvent value it has no case for. Such a kind is
    // dropped silently.
    if (kind < kMove || kind > kDrag) return;
    m_director->sendMouseEvent(Director::DirectorController::MouseEvent(kind), button, clicks, x, y, modifiers);
}

void DirectorRemoteControl::sendWheelEvent(int32_t dx, int32_t dy, int32_t modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    m_director->sendWheelEvent(dx, dy, modifiers);
}

void DirectorRemoteControl::sendKeyEvent(const std::string& text, int32_t keyCode, bool down, bool repeat,
                                         int32_t modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    m_director->sendKeyEvent(text, keyCode, down, repeat, modifiers);
}

std::shared_ptr<RemoteControlInput> remoteControlOf(std::shared_ptr<Director::DirectorController> director) {
    CVN_DCHECK_MAIN_THREAD();
    // Null goes back to the caller, who must test for it before using the result.
    if (!director) return nullptr;
    return std::make_shared<DirectorRemoteControl>(std::move(director));
}

}  // namespace Meeting
