#pragma once

#include "cvn_libucc/UCP/PKT/Commands.h"

#include <compare>
#include <cstdint>
#include <string>

namespace UCC::UI {

// The key of a call-history group: the peer's user id or the group's id. Users order before groups.
struct CHRecentKey {
    uint64_t id = 0;
    bool isGroup = false;

    constexpr bool operator==(const CHRecentKey&) const = default;
    constexpr std::strong_ordering operator<=>(const CHRecentKey& other) const {
        if (auto c = id <=> other.id; c != 0) return c;
        return isGroup <=> other.isGroup;
    }
};

// One call record as the service sends it.
struct CHItemInfo {
    // nested: the iterator stands on the record's opening entry.
    void load(UCP::PKT::KVPacket::Iterator& it, bool nested);

    CHRecentKey key;
    std::string localNumber;
    uint64_t peerUid = 0;
    std::string peerName;
    std::string peerGlobal;
    std::string peerLocal;
    std::string peerNumber;
    std::string peerCountry;
    // The call's time; items and groups order by it.
    uint64_t ts = 0;
    uint64_t key123 = 0;
    uint32_t key122 = 0;
    uint32_t key124 = 0;
    uint32_t key125 = 0;
    uint32_t key127 = 0;
    int64_t key142 = 0;
};

}  // namespace UCC::UI
