/*
 * Mimics hot-key registration in memory, with the outcome taken from the fields a test sets and
 * presses run directly in the caller.
 */
#include "cvn_platform_hotkeys/TestHotKeys.h"

namespace cvn::hotkeys {

HotKeys::Result TestHotKeys::registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
    if (!available) return Result::Unavailable;
    // Before the refusal check, as in the X11 backend: a refused id also loses its earlier
    // combination.
    grabs.erase(id);
    if (!keysymForCode(keyCode) || heldElsewhere.count({keyCode, modifiers}) != 0) return Result::Refused;
    grabs[id] = {keyCode, modifiers};
    return Result::Registered;
}

void TestHotKeys::pressGlobal(uint32_t keyCode, uint32_t modifiers) {
    for (const auto& [id, key] : grabs) {
        if (key != std::make_pair(keyCode, modifiers)) continue;
        if (m_handler.hotKeyPressed) m_handler.hotKeyPressed(id);
        // Nothing touches grabs after the callback, so the handler may change it.
        return;
    }
}

bool TestHotKeys::pressInApp(uint32_t keyCode, uint32_t state) {
    return m_handler.keyPressed ? m_handler.keyPressed(keyCode, state) : false;
}

}  // namespace cvn::hotkeys
