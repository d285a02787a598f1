#pragma once

#include "Meeting/Attendee/IAttendeeList.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class AttendeeManager;

// The attendees by room and the ten room headers of the rooms view, with what the user expanded. Main thread only.
class RoomsView {
public:
    static constexpr int kRooms = 10;

    struct Attendee {
        rz::types::SessionId id;
        uint32_t room = 0;
    };

    class Room {
    public:
        Room(int number, const RoomsView& view) : m_number(number), m_view(view) {}
        int roomNumber() const { return m_number; }
        bool isExisting() const { return m_existing; }
        bool isOpened() const { return m_opened; }
        void open() { m_opened = true; }
        void toggle() { m_opened = !m_opened; }
        uint32_t count() const;

    private:
        friend class RoomsView;
        int m_number;
        bool m_existing = false;
        bool m_opened = false;
        const RoomsView& m_view;
    };

    using Item = std::variant<std::shared_ptr<Room>, Attendee>;

    explicit RoomsView(const std::vector<Attendee>& attendees);
    RoomsView(const RoomsView&) = delete;
    RoomsView& operator=(const RoomsView&) = delete;

    // An id given twice is kept once, the first time.
    void update(const std::vector<Attendee>& attendees);
    // The main room always exists; numbers from 10 on are ignored.
    void setExistingRooms(const std::vector<int>& rooms);
    std::shared_ptr<Room> roomByNumber(uint32_t room) const;
    uint32_t totalCount() const { return static_cast<uint32_t>(m_attendees.size()); }
    // Each existing room's header, then its attendees when expanded; attendees of other rooms count but show not.
    std::vector<Item> createItemsList() const;

private:
    // In the order inserted.
    std::vector<Attendee> m_attendees;
    std::array<std::shared_ptr<Room>, kRooms> m_rooms;
};

// The row identifier of a rooms-view item: type 4 with the room number, or type 0 with the session id.
ID GetRoomItemID(const RoomsView::Item& item);

// The rows of the rooms view: the main room and the open breakout rooms, each followed by its attendees when the
// user expanded it. Notifications only mark it dirty. Main thread only.
class RoomsList final : public IAttendeeList,
                        private rz::BundledAttendeeNotificationsNullDelegate,
                        private rz::SessionNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit RoomsList(const std::shared_ptr<AttendeeManager>& manager, MeetingEvents* events = nullptr);
    ~RoomsList() override;
    RoomsList(const RoomsList&) = delete;
    RoomsList& operator=(const RoomsList&) = delete;

    bool update() override;
    uint32_t getTotalCount() const override;
    uint32_t getItemCount() const override;
    ID getItemAt(uint32_t index) const override;
    void setFilter(const Filter& filter) override;
    // A negative room is the main room.
    bool openRoom(int room) override;
    // The new expanded flag; false for a room outside the table.
    bool toggleRoom(int room) override;

private:
    void onAttendeeJoined(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeLeft(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeSubConferenceEnter(const rz::types::SessionId&, int) override { m_dirty = true; }
    void onAttendeeSubConferenceLeave(const rz::types::SessionId&, int) override { m_dirty = true; }
    void onAttendeeCustomNameChanged(const rz::types::SessionId&, const std::string&, bool) override {
        if (!m_nameFilter.empty()) m_dirty = true;
    }
    void onAttendeeCallingNumberChanged(const rz::types::SessionId&, const std::string&) override {
        if (!m_nameFilter.empty()) m_dirty = true;
    }
    void onAttendeeReactionChanged(const rz::types::SessionId&, rz::types::ReactionType) override {
        if (m_reactionFilter != 0) m_dirty = true;
    }
    void sessionSubConferenceRoomsChanged(const std::vector<int>& rooms) override;

    std::vector<RoomsView::Attendee> query() const;

    MeetingEvents* m_events;
    bool m_dirty = true;
    std::unique_ptr<RoomsView> m_view;
    std::string m_nameFilter;
    int32_t m_reactionFilter = 0;
    std::vector<RoomsView::Item> m_items;
};

// The attendees of one room's dialog, or those outside it. Main thread only.
class RoomAttendeeList final : public IAttendeeList, private rz::BundledAttendeeNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit RoomAttendeeList(int room, MeetingEvents* events = nullptr);
    ~RoomAttendeeList() override;
    RoomAttendeeList(const RoomAttendeeList&) = delete;
    RoomAttendeeList& operator=(const RoomAttendeeList&) = delete;

    bool update() override;
    uint32_t getTotalCount() const override;
    uint32_t getItemCount() const override { return getTotalCount(); }
    ID getItemAt(uint32_t index) const override;
    void setFilter(const Filter& filter) override;

private:
    // The list of those outside the room changes only with the filter.
    void onAttendeeJoined(const rz::types::SessionId&) override { m_dirty = m_dirty || m_inRoom; }
    void onAttendeeLeft(const rz::types::SessionId&) override { m_dirty = m_dirty || m_inRoom; }
    void onAttendeeSubConferenceEnter(const rz::types::SessionId&, int) override { m_dirty = m_dirty || m_inRoom; }
    void onAttendeeSubConferenceLeave(const rz::types::SessionId&, int) override { m_dirty = m_dirty || m_inRoom; }
    void onAttendeeCustomNameChanged(const rz::types::SessionId&, const std::string&, bool) override {
        m_dirty = m_dirty || (m_inRoom && !m_nameFilter.empty());
    }

    MeetingEvents* m_events;
    int m_room;
    bool m_dirty = true;
    std::string m_nameFilter;
    bool m_inRoom = true;
    std::vector<ID> m_items;
};

}  // namespace Meeting::Attendee
