#pragma once

#include "cvn_platform_hotkeys/HotKeys.h"

#include <map>
#include <set>
#include <utility>

namespace cvn::hotkeys {

// Deterministic hot keys: registrations are recorded, presses are injected by the test. Main thread only.
class TestHotKeys final : public HotKeys {
public:
    explicit TestHotKeys(Handler handler) : m_handler(std::move(handler)) {}

    Result registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
    void unregisterHotKey(uint32_t id) override { grabs.erase(id); }
    void beep() override { ++beeps; }

    // A hot key pressed anywhere: runs the registered one of that combination, if any.
    void pressGlobal(uint32_t keyCode, uint32_t modifiers);
    // A key pressed in one of the application's windows, with the state bits; returns what the handler answered.
    bool pressInApp(uint32_t keyCode, uint32_t state);

    std::map<uint32_t, std::pair<uint32_t, uint32_t>> grabs;  // id -> (key code, modifiers)
    std::set<std::pair<uint32_t, uint32_t>> heldElsewhere;    // combinations another client holds
    bool available = true;
    int beeps = 0;

private:
    Handler m_handler;
};

}  // namespace cvn::hotkeys
