#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The value types that the meeting SDK's interface carries.
namespace rz::types {

// A value of T that does not mix with other values of T.
template <class T, class Tag>
class Strong {
public:
    constexpr Strong() = default;
    constexpr explicit Strong(T v) : m_value(std::move(v)) {}
    constexpr const T& value() const { return m_value; }
    // The default value of T is the empty identity.
    constexpr bool is_empty() const { return m_value == T{}; }
    constexpr auto operator<=>(const Strong&) const = default;

private:
    T m_value{};
};
template <class T, class Tag>
using StrongIdentity = Strong<T, Tag>;

// An attendee's session id in the conference; 0 is the empty id.
using SessionId = Strong<uint32_t, struct SessionIdTag>;
inline constexpr SessionId EMPTY_SESSION_ID{};
// The id of the meeting's chat; the empty text is the empty id.
using ChatId = Strong<std::string, struct ChatIdTag>;
// A VoIP call id. It crosses as a plain number both ways; what it holds before it is given one is the empty id -1,
// so a call id that nobody set (a call that timed out, a slot not filled yet) never reads as the valid id 0.
class CallId {
public:
    constexpr CallId() = default;
    constexpr CallId(int32_t id) : m_value(id) {}           // NOLINT(google-explicit-constructor)
    constexpr operator int32_t() const { return m_value; }  // NOLINT(google-explicit-constructor)
    constexpr int32_t value() const { return m_value; }

private:
    int32_t m_value = -1;
};
inline constexpr CallId EMPTY_CALL_ID{};
inline const ChatId EMPTY_CHAT_ID{};
inline const std::string EMPTY_MEETING_ID{};

// Legs of one participant share an audio key: 0 joins no bundle, -1 marks a leg the application is not shown.
using AudioKey = Strong<int32_t, struct AudioKeyTag>;
// Attendee tag bits.
using CallTags = uint32_t;

enum class CallRole : int32_t {
    None = 0,
    Moderator = 1,
    Speaker = 2,
    Listener = 4,
    Team = 5,
    CoHost = 129,    // moderator with the extra-role bit 128
    Panelist = 130,  // speaker with the extra-role bit
};

enum class MutePolicy : int32_t { None = 0, Strict = 1, Relaxed = 2 };

enum class DialoutState : int32_t {
    Unknown = 0,
    Ringing = 1,
    Answer = 2,
    Confirm = 3,
    NoConfirm = 4,
    NoAnswer = 5,
    Congestion = 6,
    Unavailable = 7,
    Busy = 8,
    Cancel = 9,
};

enum class LobbyMode : int32_t { Unknown = 0, Off = 1, Wait = 2, Reject = 3, Team = 4 };

enum class MediaHoldType : int32_t { None = 0, ConferenceLimit = 1, License = 2, Unavailable = 3, Overload = 4 };

enum class ReactionType : int32_t {
    None = 0,
    RaiseHand = 1,
    Like = 2,
    Dislike = 3,
    Laugh = 4,
    Encourage = 5,
    Agree = 6,
};

enum class ChatMessageType : int32_t { Other = 0, Broadcast = 1, BroadcastSC = 2 };

// How an attendee reached the conference: 0 "Private", 1 "Private-ASD", 2 anything else.
// A blank attendee record has origin -1, none of these.
enum class CallOrigin : int32_t { Private = 0, PrivateAsd = 1, Other = 2 };

// Why an attendee record is a player: fixed when the record is made.
enum class BroadcasterType : int32_t { None = 0, Recording = 1, Presentation = 2, Video = 3 };

// Attendee media flag bits.
enum MediaFlag : uint32_t {
    MEDIA_AUDIO = 0x01,
    MEDIA_SCREEN_SHARING = 0x02,
    MEDIA_VIDEO = 0x04,
    MEDIA_SCREEN_SHARING_PRESENTER = 0x08,
    MEDIA_VIDEO_PRESENTER = 0x10,
};

enum class BroadcasterState : int32_t { Idle = 0, Preparing = 1, Playing = 2, Paused = 3, Seeking = 4, Error = 5 };

// The whiteboard actions requested of a presenter: 1 to 3 travel as they are, anything else as 0.
enum class WhiteboardAction : int32_t { None = 0 };

struct ProposalParams {
    // 0 none, 1 return, 2 director.
    uint32_t mode = 0;
    SessionId from;
    bool operator==(const ProposalParams&) const = default;
};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace rz::types

namespace rz {
// An attendee's speaking state, aged by the active-speaker manager.
enum class ActiveSpeakerState : int32_t { Idle = 0, Passive = 1, Active = 2 };
}  // namespace rz

template <>
struct std::hash<rz::types::SessionId> {
    size_t operator()(const rz::types::SessionId& id) const noexcept { return std::hash<uint32_t>()(id.value()); }
};
