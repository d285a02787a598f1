#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <compare>
#include <cstdint>

namespace UCC {

// A chat as one identity of this client sees it. Ordered by user id, then by the chat id's words.
struct UserChatID {
    UCP::ChatID cid;
    uint64_t uid = 0;

    constexpr bool operator==(const UserChatID& other) const { return uid == other.uid && cid == other.cid; }
    constexpr std::strong_ordering operator<=>(const UserChatID& other) const {
        if (auto c = uid <=> other.uid; c != 0) return c;
        return cid <=> other.cid;
    }
};

}  // namespace UCC
