#pragma once

#include "OM/Values/ControllerAdaptor.h"

#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/IAttendeeList.h"
#include "Meeting/Attendee/ID.h"

#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Meeting::Attendee {
class ConferenceAttendee;
class RoomAttendeeList;
struct Permissions;
}  // namespace Meeting::Attendee
namespace Screen {
class IScreenController;
}
namespace RemoteFile {
struct AvatarFile;
}

namespace OM {

// The attendee values one page's list holds from earlier windows, so that a window hands again only the values that
// changed: most state changes leave the rows as they were, and their values are most of an answer's bytes and of the
// page's reading. A list that asks with another serial (a new list, or one that lost what it held) starts afresh,
// every value handed again under a new serial. Main thread only.
class RowValuesHeld {
public:
    // Whether `known` is the serial of what is held; otherwise forgets it all and takes a new serial.
    bool resume(const sciter::value& known, size_t attendees);
    // Whether the list holds these values for the attendee already; otherwise they are held from now on.
    bool held(uint32_t sessionId, const sciter::value& values);
    int serial() const { return m_serial; }

private:
    std::map<uint32_t, sciter::value> m_values;
    int m_serial = 0;
};

// `meeting.attendeeList`: the attendee-list panel of one conference. The rows of the panel's current list are read
// one at a time, or a window of them with their attendees' values in one call (`getRows(first, count, known)`, `known`
// the serial of the values the page's list holds); every row object handed out is new and keeps its model object
// alive. Main thread only.
class AttendeeList : public ControllerAdaptor<AttendeeList, ::Meeting::Attendee::AttendeeListController> {
public:
    explicit AttendeeList(std::shared_ptr<::Meeting::Attendee::AttendeeListController> controller);
    ~AttendeeList() override;

    sciter::value getState();
    sciter::value itemAt(unsigned index);
    unsigned totalItems();
    int indexOf(sciter::value item);
    sciter::value getConferenceAttendee(sciter::value id);
    sciter::value getSelfConferenceAttendee();
    sciter::value getRoom(int number);
    sciter::value getLobbyHeader(sciter::value id);
    sciter::value getPSTNDialoutStub(sciter::value id);
    sciter::value getTeamChatDialoutStub(sciter::value id);
    sciter::value getAdmitRejectBatch();
    void cancelAdmitRejectBatch();
    void toggleLock();
    void toggleHold();
    void setMuteMode(std::string mode);
    void selectPanel(sciter::value panel);
    void togglePanel(sciter::value panel);
    void show(bool visible);
    void setFilter(sciter::value filter);
    void selectRoomsPanel(sciter::value panel);
    void toggleRoom(int number);
    void qaTalkNext();
    void toggleQA();
    void qaClearQueue();
    sciter::value getReactionsStat();
    sciter::value getRoomAttendeeList();
    sciter::value getRows(unsigned first, unsigned count, sciter::value known);

    som_passport_t* asset_get_passport() const override;

private:
    RowValuesHeld m_held;
};

// The attendees of one breakout room for the room dialog, over the list the controller had when the object was
// made; without one it is an empty list. Main thread only.
class RoomsAttendeeList : public sciter::om::asset<RoomsAttendeeList> {
public:
    explicit RoomsAttendeeList(std::shared_ptr<::Meeting::Attendee::RoomAttendeeList> list);
    ~RoomsAttendeeList() override;

    sciter::value itemAt(unsigned index);
    unsigned totalItems();
    int indexOf(sciter::value item);
    void setFilter(sciter::value filter);
    sciter::value getConferenceAttendee(sciter::value id);
    sciter::value getRows(unsigned first, unsigned count, sciter::value known);

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::Attendee::RoomAttendeeList> m_list;
    RowValuesHeld m_held;
};

// One attendee of the conference: every property read anew from the attendee. Removing the attendee and changing
// its role wait for a "yes" in the screen's confirmation box. Main thread only.
class ConferenceAttendee : public sciter::om::asset<ConferenceAttendee> {
public:
    explicit ConferenceAttendee(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee);
    ~ConferenceAttendee() override;

    // The screen whose confirmation box a removal or a role change waits on; empty or null: nothing is asked and
    // nothing changes.
    static std::function<std::shared_ptr<::Screen::IScreenController>()> screenCommands;

    sciter::value getId();
    std::string getObjectId();
    std::string getPrimaryIdentifier();
    std::string getSecondaryIdentifier();
    bool isMuted();
    bool isLocked();
    sciter::value getAvatar();
    bool hasHold();
    int getConferenceRoom();
    bool hasQARequest();
    bool hasQATalk();
    bool hasStrictMute();
    bool isSelf();
    bool isHost();
    bool isParticipantExtraRole();
    bool isHostExtraRole();
    bool isCoHostExtraRole();
    bool isPanelistExtraRole();
    bool isScreenSharingPresenter();
    sciter::value getPermissions();
    bool hasCustomizedName();
    bool hasSpeakerControl();
    bool isProposed();
    bool isDirector();
    sciter::value getReaction();
    bool showHeartBadge();

    void drop();
    void toggleMute();
    void toggleHold();
    void toggleLock();
    void allowControl();
    void setExtraRole(int role);
    void moveToRoom(int room);
    void lobbyAdmit();
    void lobbyReject();
    void pickQuestion();
    void removeQuestion();
    void requestControl();
    void stopControl();
    void makePresenter();
    void setCustomName(std::string name);

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> m_attendee;
};

// An avatar picture as the pages see it: its download state and path at each read. Without a file, the default
// stock picture; without that either, a missing one. Main thread only.
class FetchResult : public sciter::om::asset<FetchResult> {
public:
    explicit FetchResult(std::shared_ptr<RemoteFile::AvatarFile> file);
    ~FetchResult() override;

    std::string getStatus();
    int getProgress();
    std::string getPath();
    bool getShowHeartBadge();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<RemoteFile::AvatarFile> m_file;
};

// Script forms shared by the objects above.
sciter::value attendeeIdValue(const ::Meeting::Attendee::ID& id);
// A row number handed back by a script. Numbers above the largest signed 32-bit integer reach the scripts as wider
// numbers and come back so: they are read whole, as a negative 32-bit one wraps. Anything else reads as the binding
// reads an integer.
uint32_t rowNumberArgument(const sciter::value& v);
sciter::value panelValue(::Meeting::Attendee::AttendeeListController::State::Panel panel);
::Meeting::Attendee::AttendeeListController::State::Panel panelOf(const sciter::value& v);
sciter::value roomsPanelValue(::Meeting::Attendee::AttendeeListController::State::Rooms::Panel panel);
::Meeting::Attendee::AttendeeListController::State::Rooms::Panel roomsPanelOf(const sciter::value& v);
::Meeting::Attendee::Filter filterOf(const sciter::value& v);
sciter::value listStateValue(const ::Meeting::Attendee::AttendeeListController::State& state);
sciter::value permissionsValue(const ::Meeting::Attendee::Permissions& permissions);
// What a row of the panel draws of one attendee: a list of values under `attendeeRowKeys()`, the names of the
// attendee object's properties (`avatar` holds the picture object's four values; no reaction is null where the
// property reads undefined). Names once and values per row reach a page several times faster than a map per row.
const sciter::value& attendeeRowKeys();
sciter::value attendeeRowValues(const ::Meeting::Attendee::ConferenceAttendee& attendee);
// Rows `first` to `first + count - 1` of `list` (fewer past its end; none without a list) as {keys, rows, total,
// serial}: `keys` the row value names, `rows` each row's identifier as `itemAt` gives it, an attendee row found in
// the attendee manager with its values under "values", or with "held" true where the page's list holds them already
// (by `held`, under `known`, the serial of what it holds; `serial` the one to ask with next); `total` the list's
// length.
sciter::value rowsValue(const ::Meeting::Attendee::IAttendeeList* list, unsigned first, unsigned count,
                        RowValuesHeld& held, const sciter::value& known);
// The untranslated name of an extra role in the role-change question; empty for a role without one.
std::string extraRoleName(int role);

}  // namespace OM
