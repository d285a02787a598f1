#pragma once

#include <cstdint>

namespace Meeting::Attendee {

// The kinds of row of the attendee, rooms and question lists; the pages compare with the same numbers.
namespace ItemType {
inline constexpr int32_t Conference = 0;
inline constexpr int32_t PSTNDialOut = 1;
inline constexpr int32_t TeamChatDialOut = 2;
inline constexpr int32_t LobbyHeader = 3;
inline constexpr int32_t Room = 4;
}  // namespace ItemType

// One row of a list: its kind and its number within the kind (a session id, a dial-out id, a user id, 0 for the
// lobby header and 1 for the in-meeting header, a room number). Equal when both fields are.
struct ID {
    int32_t type = ItemType::Conference;
    uint64_t id = 0;

    bool operator==(const ID&) const = default;
};

}  // namespace Meeting::Attendee
