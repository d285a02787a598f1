/*
 * Describes one modal box as plain data: its kind, its texts, the extra data some kinds need, and
 * the callback that takes the answer. Whoever fills it in picks the type and sets the matching
 * optional; nothing here checks that the two agree.
 */
#pragma once

#include "Account/Plan/SubscriptionRates.h"
#include "Update/Config/Config.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Screen {

struct AboutData {
    std::string appName;
    std::string appVersion;
    std::string url;
};

struct SignupData {
    enum Mode : int32_t { signup = 0, login = 1 };
    std::string email;
    Mode mode = signup;
};

// The one native modal box the main window shows; the answer arrives as text.
struct ModalBox {
    // The numbers are written out and the width is fixed, so a new kind inserted in the middle
    // leaves the other values as they are.
    enum BoxType : int32_t {
        common = 0,
        leave_meeting = 1,
        room_timer = 2,
        manage_room = 3,
        in_meeting_invite = 4,
        not_available = 5,
        recording_ready = 6,
        meeting_unexpected_termination = 7,
        meeting_ended_auto_close = 8,
        limited_upgrade = 9,
        adhoc = 10,
        alert_box = 11,
        about = 12,
        ads_popup = 13,
        free_audio_plan_upgrade_popup = 14,
        contribution_popup = 15,
        signup_popup = 16,
        low_arpu_popup = 17,
        survey_popup = 18,
        feedback_popup = 19,
        thank_you_popup = 20,
        login_message = 21,
    };
    enum CommonBoxType : int32_t { ok = 0, yes_no = 1, yes_cancel = 2, cancel = 3, restart_application = 4 };
    using Callback = std::function<void(const std::string&)>;

    ModalBox() = default;
    ModalBox(BoxType kind, Callback cb, uint32_t objectId) : object_id(objectId), type(kind), callback(std::move(cb)) {}
    // Leaves the callback empty. Calling an empty std::function throws, so it has to be tested
    // before the answer is passed on.
    ModalBox(BoxType kind, uint32_t objectId) : ModalBox(kind, Callback(), objectId) {}
    // A common box; an empty title becomes the translation of "Confirm".
    ModalBox(std::string text, std::string boxTitle, CommonBoxType kind, Callback cb, uint32_t objectId);

    std::string title;
    std::string message;
    std::optional<AboutData> aboutData;
    std::optional<LowARPUInfo> lowARPUInfo;
    std::optional<SignupData> signupData;
    uint32_t object_id = 0;
    std::optional<Update::Config::Alert> alert;
    BoxType type = common;
    // Both constructors that take a BoxType leave this at ok.
    CommonBoxType commonBoxType = ok;
    Callback callback;
};

}  // namespace Screen
