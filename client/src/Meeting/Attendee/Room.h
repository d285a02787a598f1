#pragma once

#include "Meeting/Attendee/AbstractAttendee.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Meeting::Attendee {

// One room of the breakout-room table: the main room (0) or a breakout room (1 to 9), with its name, list view,
// my-room mark and close timer. Main thread only; made by the rooms controller, which is its only writer.
class Room final : public AbstractAttendee {
public:
    // The conference's close timer of the room. Times are milliseconds of the main loop's clock.
    class Timer {
    public:
        Timer(uint64_t id, uint32_t seconds, uint64_t nowMs);
        uint64_t getId() const { return m_id; }
        uint32_t getRemain() const { return m_remain; }
        std::string getRemainTimeFormatted() const { return m_formatted; }
        // The remaining whole seconds at `nowMs`, never below 0.
        void update(uint64_t nowMs);

    private:
        uint64_t m_id;
        uint32_t m_duration;
        uint32_t m_remain;
        uint64_t m_start;
        std::string m_formatted;
    };

    explicit Room(int number);

    ID getId() const override { return ID{ItemType::Room, static_cast<uint64_t>(m_number)}; }
    bool isValidAttendee() const override { return false; }
    bool isVisibleAttendee() const override { return false; }
    std::string getDisplayName() const override { return m_name; }
    std::string getPrimaryIdentifier() const override { return getDisplayName(); }
    std::string getSecondaryIdentifier() const override { return {}; }
    void drop() override {}
    void accept(AbstractAttendeeVisitor& visitor) override { visitor.visit(*this); }

    int getRoomNumber() const { return m_number; }
    bool isMainRoom() const { return m_number == 0; }
    bool isOpened() const { return m_opened; }
    void setOpened(bool opened) { m_opened = opened; }
    bool isExpanded() const { return m_expanded; }
    unsigned getCount() const { return m_count; }
    void updateVisualInfo(bool expanded, unsigned count) {
        m_expanded = expanded;
        m_count = count;
    }
    bool isMyRoom() const { return m_myRoom; }
    // True when the mark changed.
    bool setIsMyRoom(bool mine);
    // An empty name restores the default one.
    void setName(const std::string& name);
    // Replaces any timer the room had; starts at `nowMs`.
    Timer& addTimer(uint64_t id, uint32_t seconds, uint64_t nowMs);
    const std::optional<Timer>& getTimer() const { return m_timer; }
    std::optional<Timer>& getTimer() { return m_timer; }
    bool hasTimer() const { return m_timer.has_value(); }
    void deleteTimer() { m_timer.reset(); }

private:
    std::string defaultName() const;

    int m_number;
    std::string m_name;
    bool m_expanded = false;
    bool m_opened;
    unsigned m_count = 0;
    bool m_myRoom = false;
    std::optional<Timer> m_timer;
};

}  // namespace Meeting::Attendee
