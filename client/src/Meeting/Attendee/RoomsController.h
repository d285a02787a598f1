#pragma once

#include "Account/Records/ValidationResult.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace async {
class cancellablePeriodicTask;
}
namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class ConferenceAttendee;
class Room;
class SubconferencePolicy;
class TaskAssignParticipantsToRooms;

// The screen's boxes of a room ("room_timer", "manage_room") as the rooms reach them; the composition sets them,
// since the screen is not this module's. Unset members do nothing.
struct RoomBoxes {
    // Shows the room timer box for the room (0: every open room).
    std::function<void(int room)> showTimer;
    // The room number the shown room box was opened with, if the screen shows one.
    std::function<std::optional<int>()> shownRoom;
    // Withdraws the shown box.
    std::function<void()> cancel;
};
void setRoomBoxes(RoomBoxes boxes);

// The conference's breakout rooms: the table of the main room and rooms 1 to 9, which of them the conference
// reports open, the local user's room, who may switch, and the rooms' close timers; the host's opening with a
// paced, shuffled assignment of the participants, moves, timeouts and the close warning. Main thread only; one per
// conference, owned by a shared pointer.
class RoomsController final : private rz::SessionNotificationsNullDelegate,
                              public IBatchProcess,
                              public std::enable_shared_from_this<RoomsController> {
public:
    static constexpr int kRooms = 10;
    // A move into this room opens the lowest closed room first.
    static constexpr int NEW_ROOM_NUMBER = 10;
    static constexpr uint32_t BEFORE_ROOM_CLOSE_NOTIFICATION_TIME_SEC = 30;
    static constexpr uint32_t kMaxRoomMinutes = 360;
    static constexpr uint32_t kTimerPeriodMs = 950;
    static constexpr uint32_t kMainRoomMessageDelayMs = 300;

    struct OpenRoomsConfiguration {
        bool has_timeout = false;
        uint32_t timeout = 15;
        uint32_t nrooms = 4;
        bool allow_switch = false;
        bool assign_participants = true;
        uint32_t default_add_timeout = 2;
    };
    struct OpenRoomsStat {
        uint32_t participnats = 0;
        uint32_t participants_per_room = 0;
    };

    // `opened`: the open breakout rooms known now. events: null for the process's adaptors.
    explicit RoomsController(const std::vector<int>& opened, MeetingEvents* events = nullptr);
    ~RoomsController() override;
    RoomsController(const RoomsController&) = delete;
    RoomsController& operator=(const RoomsController&) = delete;

    // Where the assignment's shuffle takes its seed; the program reads "/dev/urandom".
    void setSeedSourceForTesting(std::function<uint32_t()> seed) { m_seed = std::move(seed); }

    // Numbers outside 0 to 9 select the main room.
    std::shared_ptr<Room> getRoom(int room) const;
    std::shared_ptr<Room> getMyRoom() const;
    const std::vector<int>& getOpenedRooms() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_openedRooms;
    }
    bool hasRooms() const {
        CVN_DCHECK_MAIN_THREAD();
        return !m_openedRooms.empty();
    }
    bool hasRoomsReady() const;
    bool canAddNew() const;
    uint32_t getMaxRoomTime() const { return kMaxRoomMinutes; }
    std::shared_ptr<Room> getLowestTimeRemainRoom() const;
    // Null before the meeting is joined.
    std::shared_ptr<SubconferencePolicy> getPolicy() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_policy;
    }
    bool getTimeUIShown() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_timeUIShown;
    }

    OpenRoomsConfiguration getDefaultOpenRoomsConfiguration();
    // 0 rooms: zeros.
    OpenRoomsStat calcOpenRoomsStat(unsigned rooms) const;
    Validation::Result openRooms(const OpenRoomsConfiguration& configuration);
    const BatchStatus& getOpening() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_opening;
    }
    void cancelOpenRooms();
    void notifyProgress(unsigned count) override;

    // The room asked for, or -1 when every room is open.
    int addNewRoom();
    void closeRoom(int room);
    void closeAllRooms();
    void updateRooms(const std::vector<int>& rooms);

    void joinMeToRoom(int room);
    bool moveToRoom(const std::shared_ptr<ConferenceAttendee>& attendee, int room);
    void moveToRoom(const std::vector<unsigned>& sessionIds, int room);

    Validation::Result setRoomTimeout(int room, unsigned minutes);
    void setRoomTimeoutMinutes(int room, unsigned minutes);
    // Room 0: every open room.
    void setRoomTimeoutSeconds(int room, unsigned seconds);
    Validation::Result addRoomTimeoutMinutes(int room, unsigned minutes);
    void deleteTimer(int room);
    void removeTimers();
    void showTimerDialog(int room);
    void setRoomName(int room, const std::string& name);

    boost::signals2::signal<void()> roomsChanged;
    boost::signals2::signal<void(int)> roomChanged;
    boost::signals2::signal<void()> myRoomChanged;

private:
    void sessionSubconferenceEnter(int room) override;
    void sessionSubconferenceLeave() override;
    void sessionSubConferenceRoomsChanged(const std::vector<int>& list) override;
    void sessionSetTimer(unsigned long long timerId, unsigned int seconds, const std::string& action,
                         const std::vector<std::string>& parameters) override;
    void sessionExecTimer(unsigned long long timerId) override;
    void sessionDeleteTimer(unsigned long long timerId) override;

    void initializeOnJoin();
    void setOpenedRooms(const std::vector<int>& list);
    void assignMyRoom(int room);
    void announce(int room);
    void setTimeRemaining(bool raise);
    void timersControl(bool start);
    void timersControlProc();
    void removeTimer(uint64_t timerId);
    Validation::Result prolong(int room, unsigned minutes);
    void notify(const std::string& text);
    // Withdraws a shown room box whose room (or, for 0, every room) has closed.
    void checkRoomBoxes();

    MeetingEvents* m_events;
    std::array<std::shared_ptr<Room>, kRooms> m_rooms;
    std::vector<int> m_openedRooms;
    std::shared_ptr<SubconferencePolicy> m_policy;
    OpenRoomsConfiguration m_configuration;
    BatchStatus m_opening;
    std::shared_ptr<TaskAssignParticipantsToRooms> m_assignTask;
    std::shared_ptr<async::cancellablePeriodicTask> m_timersTask;
    bool m_selfMove = false;
    bool m_enteredRoom = false;
    boost::signals2::scoped_connection m_meetingStatusConnection;
    int m_mySubconference = -1;
    bool m_timeUIShown = false;
    bool m_closeNoticeShown = false;
    std::function<uint32_t()> m_seed;
};

// The running conference's rooms controller; null when there is no conference.
std::shared_ptr<RoomsController> getRooms();

}  // namespace Meeting::Attendee
