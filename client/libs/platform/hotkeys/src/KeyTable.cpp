/*
 * Translates between stored key codes and X key symbols. One table serves both directions: a code
 * is looked up by scanning it, a symbol through a map built from it on first use. Some keypad keys
 * have a second symbol that leads back to the same code but is never given out for it.
 */
#include "cvn_platform_hotkeys/HotKeys.h"

#include <X11/keysym.h>

#include <map>

namespace cvn::hotkeys {
namespace {

struct Entry {
    uint32_t code;
    uint32_t keysym;
};

// Every stored key code that has a name, with the key at that position on a US layout.
constexpr Entry kTable[] = {
    {0, XK_a},
    {1, XK_s},
    {2, XK_d},
    {3, XK_f},
    {4, XK_h},
    {5, XK_g},
    {6, XK_z},
    {7, XK_x},
    {8, XK_c},
    {9, XK_v},
    {11, XK_b},
    {12, XK_q},
    {13, XK_w},
    {14, XK_e},
    {15, XK_r},
    {16, XK_y},
    {17, XK_t},
    {31, XK_o},
    {32, XK_u},
    {34, XK_i},
    {35, XK_p},
    {37, XK_l},
    {38, XK_j},
    {40, XK_k},
    {45, XK_n},
    {46, XK_m},
    {18, XK_1},
    {19, XK_2},
    {20, XK_3},
    {21, XK_4},
    {23, XK_5},
    {22, XK_6},
    {26, XK_7},
    {28, XK_8},
    {25, XK_9},
    {29, XK_0},
    {24, XK_equal},
    {27, XK_minus},
    {30, XK_bracketright},
    {33, XK_bracketleft},
    {39, XK_apostrophe},
    {41, XK_semicolon},
    {42, XK_backslash},
    {43, XK_comma},
    {44, XK_slash},
    {47, XK_period},
    {50, XK_grave},
    {65, XK_KP_Decimal},
    {67, XK_KP_Multiply},
    {69, XK_KP_Add},
    {71, XK_Clear},
    {75, XK_KP_Divide},
    {78, XK_KP_Subtract},
    {81, XK_KP_Equal},
    {82, XK_KP_0},
    {83, XK_KP_1},
    {84, XK_KP_2},
    {85, XK_KP_3},
    {86, XK_KP_4},
    {87, XK_KP_5},
    {88, XK_KP_6},
    {89, XK_KP_7},
    {91, XK_KP_8},
    {92, XK_KP_9},
    {122, XK_F1},
    {120, XK_F2},
    {99, XK_F3},
    {118, XK_F4},
    {96, XK_F5},
    {97, XK_F6},
    {98, XK_F7},
    {100, XK_F8},
    {101, XK_F9},
    {109, XK_F10},
    {103, XK_F11},
    {111, XK_F12},
    {105, XK_F13},
    {107, XK_F14},
    {113, XK_F15},
    {106, XK_F16},
    {64, XK_F17},
    {79, XK_F18},
    {80, XK_F19},
    {90, XK_F20},
    {114, XK_Help},
    {115, XK_Home},
    {116, XK_Prior},
    {119, XK_End},
    {121, XK_Next},
    {123, XK_Left},
    {124, XK_Right},
    {125, XK_Down},
    {126, XK_Up},
};
// An entry added or removed stops the build until this number is changed too.
static_assert(sizeof kTable / sizeof kTable[0] == 93);

// The keypad keys report their Num Lock off symbols as the key's first symbol.
constexpr Entry kKeypadAliases[] = {
    {65, XK_KP_Delete}, {82, XK_KP_Insert}, {83, XK_KP_End},  {84, XK_KP_Down}, {85, XK_KP_Next},  {86, XK_KP_Left},
    {87, XK_KP_Begin},  {88, XK_KP_Right},  {89, XK_KP_Home}, {91, XK_KP_Up},   {92, XK_KP_Prior},
};

}  // namespace

// Codes missing from the table, such as 10, give nothing, and hot-key registration refuses them.
std::optional<uint32_t> keysymForCode(uint32_t code) {
    for (const auto& e : kTable)
        if (e.code == code) return e.keysym;
    return std::nullopt;
}

// Expects the key's unshifted symbol: XK_m gives 46, but XK_M is not in the map and gives nothing.
// Keypad 0 may arrive as XK_KP_Insert and still gives 82, the code for which keysymForCode answers
// XK_KP_0.
std::optional<uint32_t> codeForKeysym(uint32_t keysym) {
    static const std::map<uint32_t, uint32_t> reverse = [] {
        std::map<uint32_t, uint32_t> m;
        for (const auto& e : kTable) m.emplace(e.keysym, e.code);
        // emplace keeps an existing entry, so the main table would win if an alias repeated one of
        // its symbols.
        for (const auto& e : kKeypadAliases) m.emplace(e.keysym, e.code);
        return m;
    }();
    const auto it = reverse.find(keysym);
    if (it == reverse.end()) return std::nullopt;
    return it->second;
}

}  // namespace cvn::hotkeys
