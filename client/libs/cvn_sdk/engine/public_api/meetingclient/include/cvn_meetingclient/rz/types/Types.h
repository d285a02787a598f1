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
    constexpr auto operator<=>(const Strong&) const = default;

private:
    T m_value{};
};

// An attendee's session id in the conference; 0 is the empty id.
using SessionId = Strong<uint32_t, struct SessionIdTag>;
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

using AudioKey = int32_t;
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

enum class MediaHoldType : int32_t { None = 0, ConfMax = 1, License = 2, Unavail = 3, Overload = 4 };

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
enum class CallOrigin : int32_t { Private = 0, PrivateASD = 1, Other = 2 };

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

template <>
struct std::hash<rz::types::SessionId> {
    size_t operator()(const rz::types::SessionId& id) const noexcept { return std::hash<uint32_t>()(id.value()); }
};
