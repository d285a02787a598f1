#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace cvn::hotkeys {

// Key codes are the stored, position-based codes (0 is A, 46 is M, 122 is F1); modifiers given to registerHotKey
// are the stored bits: 1 Command (Super), 2 Option (Alt), 4 Control, 8 Shift.
inline constexpr uint32_t kCommand = 1;
inline constexpr uint32_t kOption = 2;
inline constexpr uint32_t kControl = 4;
inline constexpr uint32_t kShift = 8;

// The state bits of a pressed key, as the display server reports them.
inline constexpr uint32_t kStateShift = 1u << 0;
inline constexpr uint32_t kStateLock = 1u << 1;  // Caps Lock
inline constexpr uint32_t kStateControl = 1u << 2;
inline constexpr uint32_t kStateMod1 = 1u << 3;  // Alt
inline constexpr uint32_t kStateMod2 = 1u << 4;  // Num Lock
inline constexpr uint32_t kStateMod4 = 1u << 6;  // Super

// The display server's key symbol of a stored key code, and back; nothing for codes without a key here.
std::optional<uint32_t> keysymForCode(uint32_t code);
std::optional<uint32_t> codeForKeysym(uint32_t keysym);

// System-wide hot keys and the application's own key presses. Main thread only: created, called and calling
// back there.
class HotKeys {
public:
    enum class Result { Registered, Refused, Unavailable };

    struct Handler {
        // A registered hot key was pressed, whichever application is in front.
        std::function<void(uint32_t id)> hotKeyPressed;
        // A key was pressed in one of the application's windows: the key code and the state bits.
        std::function<bool(uint32_t keyCode, uint32_t state)> keyPressed;
    };

    virtual ~HotKeys() = default;
    // Refused: another client holds the combination. Unavailable: this session has no hot keys at all.
    virtual Result registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) = 0;
    virtual void unregisterHotKey(uint32_t id) = 0;
    virtual void beep() = 0;

    // Over the X display of the environment, with the UI kit's windows for the application's key presses.
    // Without an X display there are no hot keys (one INF line); the application's keys still arrive.
    static std::unique_ptr<HotKeys> create(Handler handler);
};

}  // namespace cvn::hotkeys
