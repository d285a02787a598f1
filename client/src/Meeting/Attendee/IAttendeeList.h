#pragma once

#include "Meeting/Attendee/ID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Meeting::Attendee {

class LobbyHeader;

// What the panel's search, reaction filter and speaker view ask of a list; unset fields change nothing.
struct Filter {
    std::optional<std::string> name;
    // 0: no reaction filter.
    std::optional<int32_t> reaction;
    // False: the active speakers only.
    std::optional<bool> all;
    std::optional<bool> in_room;
};

// The rows behind the attendee-list panel, read by index. Main thread only; each list is owned by a shared
// pointer of its own class.
class IAttendeeList {
public:
    // True when the rows changed since the last call.
    virtual bool update() = 0;
    virtual uint32_t getTotalCount() const = 0;
    virtual uint32_t getItemCount() const = 0;
    // The no-row identifier (type 0, number 0) past the end.
    virtual ID getItemAt(uint32_t index) const = 0;
    virtual uint32_t getIndexOf(const ID&) const { return 0; }
    virtual bool toggleLobbyHeader(uint32_t /*header*/) { return false; }
    virtual std::shared_ptr<LobbyHeader> getLobbyHeader(uint32_t /*header*/) const { return nullptr; }
    virtual void setFilter(const Filter& /*filter*/) {}
    virtual bool openRoom(int /*room*/) { return false; }
    virtual bool toggleRoom(int /*room*/) { return false; }

protected:
    ~IAttendeeList() = default;
};

}  // namespace Meeting::Attendee
