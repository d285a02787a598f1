/*
 * Turns the application's enumerations and string pairs into script values and reads some of them
 * back. An enumeration is tied to a table of names by position: its number is the index, so nameOf
 * goes from number to name and indexOf searches from name to number. The setters and getters are
 * thin casts around these two, except that the brand and number-type setters treat some numbers
 * before the lookup. The tables are constants, and no state is kept between calls.
 */
#include "OM/Values/ValueConverters.h"

#include <array>
#include <string_view>

namespace sciter {

namespace {

// The index stays signed until the negative check, so -1 is rejected before the cast to size_t.
// With the 9 screens, 8 gives "contact_unavailable" and 9 gives undefined.
template <size_t N>
value nameOf(const std::array<std::string_view, N>& names, int v) {
    if (v < 0 || size_t(v) >= N) return value();
    return value(std::string(names[size_t(v)]));
}

// The match is exact, including case. The result 0 stands both for the first name and for no
// match, so a caller cannot tell "home" from an unknown screen.
template <size_t N>
int indexOf(const std::array<std::string_view, N>& names, const value& v) {
    std::string text;
    // Works on the value's text, whatever its type: the number 3 becomes "3", which matches no
    // name and is not taken as an index.
    getter(v, &text);
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return int(i);
    return 0;
}

// The order must follow the enumerators' numbers, since a name put in the middle renames every
// later value. The size is written out, so a missing name would leave an empty last entry instead
// of failing to compile.
constexpr std::array<std::string_view, 9> kScreens{
    "home", "contacts", "meeting", "phone", "messages", "security_code", "update", "progress", "contact_unavailable"};
// The first name is empty on purpose of the table: banner 0 is written as an empty string, not as
// undefined.
constexpr std::array<std::string_view, 4> kBanners{"", "incoming_call", "active_call", "update_available"};
// "limited-upgrade" is the one name here with a hyphen; scripts receive it exactly so.
constexpr std::array<std::string_view, 22> kBoxes{"common",
                                                  "leave_meeting",
                                                  "room_timer",
                                                  "manage_room",
                                                  "in_meeting_invite",
                                                  "not_available",
                                                  "recording_ready",
                                                  "meeting_unexpected_termination",
                                                  "meeting_ended_auto_close",
                                                  "limited-upgrade",
                                                  "adhoc",
                                                  "alert",
                                                  "about",
                                                  "ads_popup",
                                                  "free_audio_plan_upgrade_popup",
                                                  "contribution_popup",
                                                  "signup_popup",
                                                  "low_arpu_popup",
                                                  "survey_popup",
                                                  "feedback_popup",
                                                  "thank_you_popup",
                                                  "login_message"};
constexpr std::array<std::string_view, 5> kCommonBoxes{"ok", "yes_no", "yes_cancel", "cancel", "restart_application"};
constexpr std::array<std::string_view, 2> kSignupModes{"signup", "login"};
constexpr std::array<std::string_view, 5> kHomeScreens{"home", "join_meeting", "login", "sso_wait", "schedule"};
constexpr std::array<std::string_view, 3> kMeetingOptions{"pmi", "new_adhoc", "existing_adhoc"};
constexpr std::array<std::string_view, 4> kCopyStates{"none", "copied", "copying", "copy_failed"};
constexpr std::array<std::string_view, 6> kBrands{"", "google", "facebook", "apple", "cvn_ad", "unc"};
constexpr std::array<std::string_view, 4> kLowARPUStates{"none", "audio_only", "reactivation_needed", "expire_x_days"};
constexpr std::array<std::string_view, 4> kNumberTypes{"toll", "one_number", "premium", "toll_free"};

}  // namespace

value setter(const std::pair<std::string, int>& p) {
    value m = value::make_map();
    m.set_item("first", value(p.first));
    m.set_item("second", value(p.second));
    return m;
}

value setter(const std::pair<std::string, std::string>& p) {
    value m = value::make_map();
    m.set_item("first", value(p.first));
    m.set_item("second", value(p.second));
    return m;
}

value setter(Screen::ScreenController::ScreenId id) { return nameOf(kScreens, int(id)); }

void getter(const value& v, Screen::ScreenController::ScreenId* out) {
    *out = Screen::ScreenController::ScreenId(indexOf(kScreens, v));
}

value setter(Screen::ScreenController::BannerId id) { return nameOf(kBanners, int(id)); }

value setter(Screen::ModalBox::BoxType type) { return nameOf(kBoxes, int(type)); }

value setter(Screen::ModalBox::CommonBoxType type) { return nameOf(kCommonBoxes, int(type)); }

value setter(Screen::SignupData::Mode mode) { return nameOf(kSignupModes, int(mode)); }

value setter(Screen::IHomeScreenController::HomeScreenId id) { return nameOf(kHomeScreens, int(id)); }

value setter(Controllers::IAdhocController::MeetingOption option) { return nameOf(kMeetingOptions, int(option)); }

void getter(const value& v, Controllers::IAdhocController::MeetingOption* out) {
    *out = Controllers::IAdhocController::MeetingOption(indexOf(kMeetingOptions, v));
}

value setter(Screen::Invitation::CopyState state) { return nameOf(kCopyStates, int(state)); }

// Brand 0 leaves as undefined before the table is reached, so its empty first entry is not written
// out. 1 gives "google" and 6, past the end, gives undefined.
value setter(SSOBrand brand) {
    if (brand == 0) return value();
    return nameOf(kBrands, int(brand));
}

void getter(const value& v, SSOBrand* out) { *out = SSOBrand(indexOf(kBrands, v)); }

// A plain int has no type of its own to select a table by overload, so the function's name does
// it.
value setLowARPUState(int state) { return nameOf(kLowARPUStates, state); }

// Numbers outside the range become 0 before the lookup, so the result is a name and not undefined:
// 3 gives "toll_free", 7 gives "toll".
value setNumberType(int type) {
    if (type < 1 || type > 3) type = 0;
    return nameOf(kNumberTypes, type);
}

void getter(const value& v, std::vector<value>* out) {
    // Emptied before the type check, so old elements do not survive a value that is not an array.
    out->clear();
    if (!v.is_array()) return;
    for (size_t i = 0; i < v.length(); ++i) out->push_back(v.get_item(i));
}

}  // namespace sciter
