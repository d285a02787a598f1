#pragma once

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace Meeting::Attendee {
class Room;
class RoomsController;
}  // namespace Meeting::Attendee

namespace OM {

// `meeting.rooms`: the breakout rooms of the conference the object was made in. Without a rooms controller (made
// outside a conference) every property reads undefined, every action does nothing and answers undefined, false or
// an invalid result. Main thread only.
class Rooms : public sciter::om::asset<Rooms> {
public:
    static constexpr int NEW_ROOM_NUMBER = 10;

    explicit Rooms(std::shared_ptr<::Meeting::Attendee::RoomsController> controller);
    ~Rooms() override;

    sciter::value getOpening();
    sciter::value getOpenedRooms();
    sciter::value canAddNew();
    int getNEW_ROOM_NUMBER() { return NEW_ROOM_NUMBER; }
    sciter::value getMyRoom();
    sciter::value getLowestTimeRemainRoom();
    sciter::value getMaxRoomTime();

    sciter::value getRoom(int number);
    sciter::value addNewRoom();
    bool closeAllRooms();
    sciter::value getDefaultOpenRoomsConfiguration();
    sciter::value calcOpenRoomsStat(unsigned rooms);
    sciter::value openRooms(sciter::value configuration);
    void cancelOpenRooms();
    sciter::value setRoomTimeout(int room, unsigned minutes);
    sciter::value addRoomTimeoutMinutes(int room, unsigned minutes);
    void allowSwitchRooms(bool allow);
    void manageTimer();
    void removeTimer();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::Attendee::RoomsController> m_controller;
};

// One room, as the rooms object or the attendee list hands it out; its actions go to the rooms controller of the
// conference running at the call, and do nothing without one. Main thread only.
class Room : public sciter::om::asset<Room> {
public:
    explicit Room(std::shared_ptr<::Meeting::Attendee::Room> room);
    ~Room() override;

    int getId();
    std::string getName();
    bool isExpanded();
    unsigned getCount();
    bool isMainRoom();
    bool isMyRoom();
    bool hasTimer();
    std::string getRemainTimeFormatted();

    void toggleExpanded();
    bool joinMe();
    bool close();
    void showTimerDialog();
    void removeTimer();
    sciter::value addRoomTimeoutMinutes(unsigned minutes);
    bool showManageRoomDialog();
    void moveAttendees(sciter::value ids);
    void setName(std::string name);

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::Attendee::Room> m_room;
};

// A room's script object, or undefined for none.
sciter::value roomValue(std::shared_ptr<::Meeting::Attendee::Room> room);

}  // namespace OM
