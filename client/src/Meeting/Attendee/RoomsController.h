#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Meeting::Attendee {
class SubconferencePolicy;
}
#include <vector>

namespace Meeting::Attendee {

// The conference's breakout rooms. Rooms are not run by this build: the list stays as made. Main thread only.
class RoomsController {
public:
    explicit RoomsController(const std::vector<int>& rooms) : m_rooms(rooms) {}

    const std::vector<int>& getRooms() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_rooms;
    }
    bool hasRooms() const {
        CVN_DCHECK_MAIN_THREAD();
        return !m_rooms.empty();
    }
    // Who may switch rooms; null until the controller follows a conference.
    std::shared_ptr<SubconferencePolicy> getPolicy() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_policy;
    }
    // Whether the breakout-room timer is to be shown.
    bool getTimeUIShown() const {
        CVN_DCHECK_MAIN_THREAD();
        return false;
    }

    boost::signals2::signal<void()> roomsChanged;
    boost::signals2::signal<void()> myRoomChanged;

private:
    std::vector<int> m_rooms;
    std::shared_ptr<SubconferencePolicy> m_policy;
};

// The running conference's rooms controller; null when there is no conference.
std::shared_ptr<RoomsController> getRooms();

}  // namespace Meeting::Attendee
