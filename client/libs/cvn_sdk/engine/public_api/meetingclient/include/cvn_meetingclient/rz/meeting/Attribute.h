#pragma once

#include "cvn_common/Exception.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace rz::types {
// The kinds of conference attribute. Unknown names map to Unknown.
enum class ConferenceAttributeType : int32_t {
    Unknown = 0,
    ChatPolicy = 1,
    ScreenSharingPolicy = 2,
    VideoPolicy = 3,
    MutePolicy = 4,
    AnnounceParticipantsCount = 5,
    EntryTones = 6,
    ExitTones = 7,
    // Has a writer and a reader but no wire name.
    Switch = 8,
    Recording = 9,
    SubConferencePolicy = 10,
    SubConferenceRooms = 11,
    ShowAttendees = 0xF01,
    ChatEnabled = 0xF02,
    ConferenceLobby = 0xF03,
    ConferenceStartWait = 0xF04,
    ConferenceStartHow = 0xF05,
    ConferenceStopWait = 0xF06,
    ConferenceStopHow = 0xF07,
    ChatMessagePrivate = 0xF08,
    ChatMessagePublic = 0xF09,
    ChatMessageHost = 0xF0A,
};
}  // namespace rz::types

namespace rz::meeting {

// Wire names.
inline constexpr const char ATTRIBUTE_CHAT_POLICY[] = "conference_chat_policy";
inline constexpr const char ATTRIBUTE_SCREEN_SHARING_POLICY[] = "conference_ss_policy";
inline constexpr const char ATTRIBUTE_VIDEO_POLICY[] = "conference_video_policy";
inline constexpr const char ATTRIBUTE_MUTE_POLICY[] = "conference_mute_policy";
inline constexpr const char ATTRIBUTE_NAME_ANNOUNCE_PARTICIPANTS_COUNT[] = "call_announceparticipantcount";
inline constexpr const char ATTRIBUTE_NAME_ENTRY_TONES[] = "conference_entrytones";
inline constexpr const char ATTRIBUTE_NAME_EXIT_TONES[] = "conference_exittones";
inline constexpr const char ATTRIBUTE_NAME_RECORDING[] = "conference_recording";
inline constexpr const char ATTRIBUTE_SUBCONFERENCE_POLICY[] = "conference_subconf_policy";
inline constexpr const char ATTRIBUTE_SUBCONFERENCE_ROOMS[] = "conference_subconf_rooms";
inline constexpr const char ATTRIBUTE_NAME_SHOW_ATTENDEES[] = "conference_show_attendees";
inline constexpr const char ATTRIBUTE_NAME_CHAT_ENABLED[] = "conference_chat_status";
inline constexpr const char ATTRIBUTE_NAME_CONFERENCE_LOBBY[] = "conference_lobby";
inline constexpr const char ATTRIBUTE_CONFERENCE_START_WAIT[] = "conference_start_wait";
inline constexpr const char ATTRIBUTE_CONFERENCE_START_HOW[] = "conference_start_how";
inline constexpr const char ATTRIBUTE_CONFERENCE_STOP_WAIT[] = "conference_stop_wait";
inline constexpr const char ATTRIBUTE_CONFERENCE_STOP_HOW[] = "conference_stop_how";
inline constexpr const char ATTRIBUTE_CHAT_MESSAGE_PRIVATE[] = "conference_chat_message_private";
inline constexpr const char ATTRIBUTE_CHAT_MESSAGE_PUBLIC[] = "conference_chat_message_public";
inline constexpr const char ATTRIBUTE_CHAT_MESSAGE_HOST[] = "conference_chat_message_host";
// Names asked for at the join that have no type.
inline constexpr const char ATTRIBUTE_NAME_ASK_JOB_CODE[] = "call_jobcodeonenter";
inline constexpr const char ATTRIBUTE_GROUP_APP_SPECIFIC[] = "conference_appspecific";

// Value words.
inline constexpr const char ATTRIBUTE_VALUE_ON[] = "on";
inline constexpr const char ATTRIBUTE_VALUE_OFF[] = "off";
inline constexpr const char ATTRIBUTE_VALUE_AUTO[] = "auto";
inline constexpr const char ATTRIBUTE_VALUE_FLAG_HOST[] = "h";
inline constexpr const char ATTRIBUTE_VALUE_FLAG_PARTICIPANT[] = "p";
inline constexpr const char ATTRIBUTE_VALUE_FLAG_LISTENER[] = "l";
inline constexpr const char ATTRIBUTE_VALUE_FLAG_TEAM[] = "t";
inline constexpr const char ATTRIBUTE_VALUE_SHOW_ATTENDEES_ALL[] = "all";
inline constexpr const char ATTRIBUTE_VALUE_SHOW_ATTENDEES_HOST[] = "host";
inline constexpr const char ATTRIBUTE_VALUE_CHAT_ENABLED_ON[] = "on";
inline constexpr const char ATTRIBUTE_VALUE_CHAT_ENABLED_OFF[] = "off";
inline constexpr const char ATTRIBUTE_VALUE_CHAT_ENABLED_TEXT[] = "text";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_START_WAIT_NULL[] = "-1";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_STOP_WAIT_NULL[] = "-1";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_START_HOW_MODERATOR[] = "moderator";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_MODERATOR[] = "moderator";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_START_HOW_FIRST[] = "first";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_FIRST[] = "first";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_START_HOW_LAST[] = "last";
inline constexpr const char ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_LAST[] = "last";

// Chat policy permission bits, one group of three per role.
inline constexpr uint32_t RT_CHAT_MSG_PUBLIC_TO_ALL = 1;
inline constexpr uint32_t RT_CHAT_MSG_PRIVATE_TO_ALL = 2;
inline constexpr uint32_t RT_CHAT_MSG_PRIVATE_TO_HOST = 4;

// The value an attribute made from a text carries, and the absent start or stop wait.
inline constexpr uint32_t ATTRIBUTE_VALUE_UNREAD = 0xFFFFFFFFu;

class Attribute;

namespace details {
// The wire name, empty for types that have none.
std::string getName(rz::types::ConferenceAttributeType type);
// Exact, case-sensitive; Unknown for names without a type.
rz::types::ConferenceAttributeType getId(const std::string& name);
// The text for a value, empty when the type has no writer.
std::string getValue(rz::types::ConferenceAttributeType type, uint32_t value);
// The value of a text, none when the type has no reader.
std::optional<uint32_t> getParsedValue(rz::types::ConferenceAttributeType type, const std::string& text);
// From the wire: a known name gives an attribute with a normalised text where the type can read it.
Attribute create(const std::string& name, const std::string& text);
}  // namespace details

// One conference attribute: its type, a numeric value and the text that travels on the wire. A plain value,
// compared by type and text only.
class Attribute : public Printable {
public:
    Attribute() = default;
    Attribute(rz::types::ConferenceAttributeType type, uint32_t value);
    Attribute(rz::types::ConferenceAttributeType type, const std::string& text);
    Attribute(rz::types::ConferenceAttributeType type, uint32_t value, std::string text)
        : m_type(type), m_numeric(value), m_text(std::move(text)) {}
    Attribute(const Attribute& other) = default;
    Attribute& operator=(const Attribute& other) = default;
    ~Attribute() override;

    static Attribute create(const std::string& name, const std::string& text) { return details::create(name, text); }

    explicit operator bool() const { return m_type != rz::types::ConferenceAttributeType::Unknown; }
    // Type and text only: attributes that differ only in the numeric value are equal.
    bool operator==(const Attribute& other) const { return m_type == other.m_type && m_text == other.m_text; }

    std::string getName() const { return details::getName(m_type); }
    std::string getValue() const { return m_text; }
    rz::types::ConferenceAttributeType type() const { return m_type; }
    uint32_t numericValue() const { return m_numeric; }
    const std::string& textValue() const { return m_text; }

    std::ostream& printOn(std::ostream& os) const override;

private:
    rz::types::ConferenceAttributeType m_type = rz::types::ConferenceAttributeType::Unknown;
    uint32_t m_numeric = 0;
    std::string m_text;
};

}  // namespace rz::meeting
