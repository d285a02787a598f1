#pragma once

#include <cstddef>
#include <cstdint>

namespace rz {

// Keywords of the in-call text protocol and the token positions of their fields.
inline constexpr const char RT_RESPONSE_TOKEN[] = "RESPONSE";
inline constexpr size_t RT_RESPONSE_TOKEN_COUNT = 3;
inline constexpr size_t RT_RESPONSE_REQUESTID_TOKEN = 1;
inline constexpr size_t RT_RESPONSE_RESULT_TOKEN = 2;
inline constexpr size_t RT_RESPONSE_DESCRIPTION = 3;

inline constexpr const char RT_NOTIFY_VERSION_TOKEN[] = "NOTIFY-VERSION";
inline constexpr size_t RT_NOTIFY_VERSION_TOKEN_COUNT = 2;

inline constexpr size_t RT_NOTIFY_COMMON_ID_TOKEN = 1;

inline constexpr const char RT_TRUE[] = "True";
inline constexpr const char RT_FALSE[] = "False";

inline constexpr const char RT_SEND_PASSWORD[] = "PASSWORD";
inline constexpr const char RT_NOTIFY_PIN_TOKEN[] = "NOTIFY-PIN";
inline constexpr const char RT_SET_TIMER[] = "SET-TIMER";
inline constexpr const char RT_DELETE_TIMER[] = "DELETE-TIMER";

// Presenter hand-over and video commands, and the words of their arguments.
inline constexpr const char RT_BROADCAST_PROPOSAL_TOKEN[] = "BROADCAST-PROPOSAL";
inline constexpr const char RT_BROADCAST_START_TOKEN[] = "BROADCAST-START";
inline constexpr const char RT_BROADCAST_UPDATE_TOKEN[] = "BROADCAST-UPDATE";
inline constexpr const char RT_BROADCAST_REJECT_TOKEN[] = "BROADCAST-REJECT";
inline constexpr const char RT_VIDEO_PROPOSAL_GROUP_TOKEN[] = "VIDEO-PROPOSAL-GROUP";
inline constexpr const char RT_VIDEO_REJECT_TOKEN[] = "VIDEO-REJECT";
inline constexpr const char RT_MEDIA_TYPE_SCREENSHARING[] = "screensharing";
inline constexpr const char RT_PROPOSAL_MODE[] = "mode";
inline constexpr const char RT_PROPOSAL_DIRECTOR[] = "director";
inline constexpr const char RT_PROPOSAL_FROM[] = "from";
inline constexpr const char RT_PROPOSAL_RETURN[] = "return";

// The lobby modes as the protocol spells them.
inline constexpr const char RT_LOBBY_MODE_OFF[] = "off";
inline constexpr const char RT_LOBBY_MODE_WAIT[] = "wait";
inline constexpr const char RT_LOBBY_MODE_REJECT[] = "reject";
inline constexpr const char RT_LOBBY_MODE_TEAM[] = "team";

namespace types {

// The outcome of an in-call command as its callback receives it. The bridge gives codes 1 to 5 no meaning beyond
// "failed", so they keep their numbers.
enum RTResponseCodes : uint32_t {
    RT_RESPONSE_OK = 0,
    RT_RESPONSE_FAILED_1 = 1,
    RT_RESPONSE_FAILED_2 = 2,
    RT_RESPONSE_FAILED_3 = 3,
    RT_RESPONSE_FAILED_4 = 4,
    RT_RESPONSE_FAILED_5 = 5,
    // Any other code from the bridge, or a command released unanswered at the end of the call.
    RT_RESPONSE_UNKNOWN = 255,
};

}  // namespace types
}  // namespace rz
