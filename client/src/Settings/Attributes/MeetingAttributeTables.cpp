/*
 * Translates a meeting setting chosen in the panel into the conference attributes and values that
 * carry it. The work is two chained lookups over constant tables: a panel key gives one or more
 * attribute names, then each name together with the chosen option gives the value to set. Both
 * tables only view the arrays below, which have static storage, so the spans and string views
 * handed out stay valid for the whole run. A new setting needs a row in both tables, since a name
 * found by the first lookup is useless until the second one knows it.
 */
#include "Settings/Attributes/MeetingAttributeTables.h"

#include "Settings/SettingsController.h"

#include <array>

namespace Settings {

// Scans in row order, so the first of two rows with the same key would win and hide the other.
std::optional<std::span<const std::string_view>> AttributeKeyTable::find(std::string_view key) const {
    for (const auto& row : m_rows)
        if (row.key == key) return row.attributes;
    return std::nullopt;
}

// Rows are matched by attribute first and options are searched only inside that row, because the
// same option word has different values elsewhere: "all" is "hp" for conference_ss_policy but
// "hpl" for conference_video_policy.
std::optional<std::string_view> KeyValueTable::find(std::string_view attribute, std::string_view option) const {
    for (const auto& row : m_rows) {
        if (row.attribute != attribute) continue;
        for (const auto& entry : row.options)
            if (entry.option == option) return entry.value;
        // The attribute is known but has no such option; later rows are not tried, so an
        // attribute's options must all sit in one row.
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

using namespace std::string_view_literals;

constexpr std::array kEntryExit{"conference_entrytones"sv, "conference_exittones"sv};
constexpr std::array kCallerCount{"call_announceparticipantcount"sv, "call_participantsnumber_dtmf"sv};
constexpr std::array kDisplayAl{"conference_show_attendees"sv};
constexpr std::array kJobCode{"call_jobcodeonenter"sv};
constexpr std::array kRecording{"conference_recording"sv};
// One panel choice drives two attributes here, so both must accept the same option words.
constexpr std::array kWaitForHost{"conference_start_how"sv, "conference_start_wait"sv};
constexpr std::array kContinueWithoutHost{"conference_stop_how"sv, "conference_stop_wait"sv};
constexpr std::array kChat{"conference_chat_status"sv};
constexpr std::array kLobby{"conference_lobby"sv};
constexpr std::array kVideoPolicy{"conference_video_policy"sv};
constexpr std::array kSsPolicy{"conference_ss_policy"sv};
constexpr std::array kChatHost{"conference_chat_message_host"sv};
constexpr std::array kChatPublic{"conference_chat_message_public"sv};
constexpr std::array kChatPrivate{"conference_chat_message_private"sv};
constexpr std::array kInternational{"invite_show_international_numbers"sv};

// Every attribute named through these rows has its own row in kValueRows.
constexpr std::array kKeyRows{
    KeyAttributes{"entry_and_exit_tone", kEntryExit},
    KeyAttributes{"announce_caller_count", kCallerCount},
    KeyAttributes{"display_al", kDisplayAl},
    KeyAttributes{"ask_job_code", kJobCode},
    KeyAttributes{"conference_recording", kRecording},
    KeyAttributes{"wait_for_host", kWaitForHost},
    KeyAttributes{"continue_without_host", kContinueWithoutHost},
    KeyAttributes{"chat", kChat},
    KeyAttributes{"conference_lobby", kLobby},
    KeyAttributes{"conference_video_policy", kVideoPolicy},
    KeyAttributes{"conference_ss_policy", kSsPolicy},
    KeyAttributes{"conference_chat_message_host", kChatHost},
    KeyAttributes{"conference_chat_message_public", kChatPublic},
    KeyAttributes{"conference_chat_message_private", kChatPrivate},
    KeyAttributes{"invite_show_international_numbers", kInternational},
};

// Shared by seven attributes, so an option added here becomes accepted by all of them.
constexpr std::array kOnOff{OptionValue{"on", "on"}, OptionValue{"off", "off"}};
constexpr std::array kCount{OptionValue{"on", "hpl"}, OptionValue{"off", "h"}};
constexpr std::array kShowAttendees{OptionValue{"all", "all"}, OptionValue{"host", "host"}};
constexpr std::array kRecordingOptions{OptionValue{"on", "on"}, OptionValue{"off", "off"}, OptionValue{"auto", "auto"}};
// Must list the same options as kStartWait: wait_for_host looks up one option in both. With "5m"
// it gives "moderator" here and "300" there, while "off" gives "first" and "-1".
constexpr std::array kStartHow{OptionValue{"off", "first"},     OptionValue{"1m", "moderator"},
                               OptionValue{"5m", "moderator"},  OptionValue{"10m", "moderator"},
                               OptionValue{"20m", "moderator"}, OptionValue{"30m", "moderator"},
                               OptionValue{"45m", "moderator"}};
// Waits are the option's minutes in seconds, for example 20m is 20 * 60 = 1200.
constexpr std::array kStartWait{OptionValue{"off", "-1"},  OptionValue{"1m", "60"},    OptionValue{"5m", "300"},
                                OptionValue{"10m", "600"}, OptionValue{"20m", "1200"}, OptionValue{"30m", "1800"},
                                OptionValue{"45m", "2700"}};
// Paired with kStopWait in the same way, but the option without a wait is called "on" here, not
// "off".
constexpr std::array kStopHow{OptionValue{"on", "last"},       OptionValue{"1m", "moderator"},
                              OptionValue{"5m", "moderator"},  OptionValue{"10m", "moderator"},
                              OptionValue{"20m", "moderator"}, OptionValue{"30m", "moderator"},
                              OptionValue{"45m", "moderator"}};
constexpr std::array kStopWait{OptionValue{"on", "-1"},   OptionValue{"1m", "60"},    OptionValue{"5m", "300"},
                               OptionValue{"10m", "600"}, OptionValue{"20m", "1200"}, OptionValue{"30m", "1800"},
                               OptionValue{"45m", "2700"}};
constexpr std::array kChatStatus{OptionValue{"on", "on"}, OptionValue{"text", "text"}, OptionValue{"off", "off"}};
constexpr std::array kLobbyOptions{OptionValue{"off", "off"}, OptionValue{"wait", "wait"}, OptionValue{"team", "team"}};
constexpr std::array kSsOptions{OptionValue{"host", "h"}, OptionValue{"all", "hp"}, OptionValue{"team", "t"}};
// There is no "team" option as in kSsOptions, so looking it up for the video policy comes back
// empty.
constexpr std::array kVideoOptions{OptionValue{"host", "h"}, OptionValue{"all", "hpl"}};

constexpr std::array kValueRows{
    AttributeOptions{"conference_entrytones", kOnOff},
    AttributeOptions{"conference_exittones", kOnOff},
    AttributeOptions{"call_announceparticipantcount", kCount},
    AttributeOptions{"call_participantsnumber_dtmf", kCount},
    AttributeOptions{"conference_show_attendees", kShowAttendees},
    AttributeOptions{"call_jobcodeonenter", kOnOff},
    AttributeOptions{"conference_recording", kRecordingOptions},
    AttributeOptions{"conference_start_how", kStartHow},
    AttributeOptions{"conference_start_wait", kStartWait},
    AttributeOptions{"conference_stop_how", kStopHow},
    AttributeOptions{"conference_stop_wait", kStopWait},
    AttributeOptions{"conference_chat_status", kChatStatus},
    AttributeOptions{"conference_lobby", kLobbyOptions},
    AttributeOptions{"conference_ss_policy", kSsOptions},
    AttributeOptions{"conference_video_policy", kVideoOptions},
    AttributeOptions{"conference_chat_message_host", kOnOff},
    AttributeOptions{"conference_chat_message_public", kOnOff},
    AttributeOptions{"conference_chat_message_private", kOnOff},
    AttributeOptions{"invite_show_international_numbers", kOnOff},
};

}  // namespace

// constinit makes the build fail if a table ever needs run-time initialisation, so static objects
// in other sources can use the tables during their own start-up.
constinit const AttributeKeyTable SettingsController::AttributeKeyMap{kKeyRows};
constinit const KeyValueTable SettingsController::KeyValueMap{kValueRows};

}  // namespace Settings
