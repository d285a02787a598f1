#pragma once

#include "Meeting/Attendee/AbstractAttendee.h"

#include <cstdint>

namespace Meeting::Attendee {

// The collapsible header above the waiting attendees (lobby) or above those in the meeting. Main thread only.
class LobbyHeader final : public AbstractAttendee {
public:
    LobbyHeader(bool lobby, bool expanded, unsigned count) : m_lobby(lobby), m_expanded(expanded), m_count(count) {}

    ID getId() const override { return ID{ItemType::LobbyHeader, getHeaderId()}; }
    uint32_t getHeaderId() const { return m_lobby ? 0 : 1; }
    bool isValidAttendee() const override { return false; }
    bool isVisibleAttendee() const override { return false; }
    std::string getDisplayName() const override;
    std::string getPrimaryIdentifier() const override { return getDisplayName(); }
    std::string getSecondaryIdentifier() const override { return {}; }
    // A header cannot be dropped: refused with a log line.
    void drop() override;
    void accept(AbstractAttendeeVisitor& visitor) override { visitor.visit(*this); }

    bool isLobby() const { return m_lobby; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }
    unsigned getCount() const { return m_count; }
    void setCount(unsigned count) { m_count = count; }

private:
    bool m_lobby;
    bool m_expanded;
    unsigned m_count;
};

}  // namespace Meeting::Attendee
