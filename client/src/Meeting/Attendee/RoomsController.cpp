/*
 * Keeps a fixed table of ten rooms in step with what the session reports, and turns the local
 * user's requests into calls on that session. Requests such as openRooms, closeRoom and
 * setRoomTimeout leave the open list and the timers here untouched; these change when the matching
 * session handler runs. The handlers then raise the signals that views listen to. While rooms are
 * open, a periodic task refreshes the countdowns and gives the close warning. An opening with
 * assignment also has its own progress, held in m_opening and m_assignTask, and cancelOpenRooms
 * ends it both on completion and on abort.
 */
#include "Meeting/Attendee/RoomsController.h"

#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/SubconferencePolicy.h"
#include "Meeting/Attendee/TaskAssignParticipantsToRooms.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/INotificationController.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/SubConferenceFeature.h"

#include <boost/locale/message.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

namespace Meeting::Attendee {

namespace {

bool isBreakoutRoom(int room) { return room >= 1 && room <= 9; }

IConference* roomsConference() {
    const auto controller = getMeetingController();
    return controller ? controller->getConference() : nullptr;
}

boost::shared_ptr<rz::meeting::MeetingSession> roomsSession() { return RURevodore::instance().session(); }

// Reads the four bytes as one item, so a short read counts as a failure. A failed open or read
// gives 0, and the shuffle then runs with that fixed seed.
uint32_t urandomSeed() {
    uint32_t seed = 0;
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(&seed, sizeof seed, 1, f) != 1) seed = 0;
        std::fclose(f);
    }
    return seed;
}

// A decimal number with an optional sign, the whole text; nothing otherwise.
std::optional<long> decimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Refuses overflow, text without digits and trailing characters: "3" gives 3, while "3a" stops
    // at the "a" and gives nothing. The first-character test is needed because strtol itself skips
    // a leading space.
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == ' ') return std::nullopt;
    return value;
}

Validation::Result invalidTimeout() {
    Validation::Result r;
    r.addError("timeout", boost::locale::translate("Please enter valid timeout value").str());
    return r;
}

// One set of boxes serves the whole process. It is built on first use with its members unset, so
// callers test a member before calling it.
RoomBoxes& roomBoxes() {
    static RoomBoxes boxes;
    return boxes;
}

}  // namespace

void setRoomBoxes(RoomBoxes boxes) {
    CVN_DCHECK_MAIN_THREAD();
    roomBoxes() = std::move(boxes);
}

// The rooms must exist before setOpenedRooms, which indexes the table. If a conference is already
// running, the join setup happens at once; otherwise it waits for the controller's started report.
RoomsController::RoomsController(const std::vector<int>& opened, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()), m_seed(urandomSeed) {
    LOGF(Log::EVT, "Rooms controller ctor: %p", static_cast<const void*>(this));
    m_events->session.addListener(this);
    for (int n = 0; n < kRooms; ++n) m_rooms[size_t(n)] = std::make_shared<Room>(n);
    setOpenedRooms(opened);
    if (roomsConference()) {
        initializeOnJoin();
    } else if (const auto controller = getMeetingController()) {
        m_meetingStatusConnection = controller->connectMeetingStatus([this](bool started) {
            if (started) initializeOnJoin();
        });
    }
}

// Incoming reports are cut off first, so none can reach a half-destroyed object. cancelOpenRooms
// may still raise roomsChanged here if an opening was in progress. The periodic task must be
// stopped because its callback holds a plain this pointer.
RoomsController::~RoomsController() {
    m_meetingStatusConnection.disconnect();
    m_events->session.removeListener(this);
    cancelOpenRooms();
    timersControl(false);
    LOGF(Log::EVT, "Rooms controller dtor: %p", static_cast<const void*>(this));
}

// Runs once the conference exists, as the policy and the local user's room are tied to it. The
// timer task starts here too when the constructor was given open rooms; otherwise it waits for a
// room report.
void RoomsController::initializeOnJoin() {
    m_policy = std::make_shared<SubconferencePolicy>(m_events);
    const auto manager = getAttendeeManager();
    const auto self = manager ? manager->getSelf() : nullptr;
    assignMyRoom(self ? self->conferenceRoom() : -1);
    timersControl(!m_openedRooms.empty());
}

void RoomsController::setOpenedRooms(const std::vector<int>& list) {
    // Starts at 1 because the main room stays opened for good; addNewRoom relies on that to never
    // pick number 0.
    for (int n = 1; n < kRooms; ++n) m_rooms[size_t(n)]->setOpened(false);
    m_openedRooms.clear();
    for (int room : list) {
        // One number per character of the conference's report: a malformed one is no index.
        if (!isBreakoutRoom(room)) {
            LOGF(Log::WRN, "[rooms] ignored room number %d in the open-room list", room);
            continue;
        }
        m_rooms[size_t(room)]->setOpened(true);
        m_openedRooms.push_back(room);
    }
}

// m_mySubconference is -1 while no entered room is recorded, which matches no table index. Callers
// that change the local room must set it before they announce, or myRoomChanged is judged against
// the old room.
void RoomsController::announce(int room) {
    roomChanged(room);
    if (room == m_mySubconference) myRoomChanged();
}

// A negative number means the main room. setIsMyRoom reports only real changes, so a move from
// room 2 to room 5 announces 2 and 5 and leaves the other eight silent.
void RoomsController::assignMyRoom(int room) {
    const int mine = room < 0 ? 0 : room;
    for (int n = 0; n < kRooms; ++n)
        if (m_rooms[size_t(n)]->setIsMyRoom(n == mine)) announce(n);
}

std::shared_ptr<Room> RoomsController::getRoom(int room) const {
    CVN_DCHECK_MAIN_THREAD();
    // The index is always valid and the table is filled in the constructor, so callers can use the
    // result without a null check.
    return m_rooms[size_t(room >= 0 && room < kRooms ? room : 0)];
}

// The -1 of no entered room falls outside the table, so getRoom turns it into the main room.
std::shared_ptr<Room> RoomsController::getMyRoom() const { return getRoom(m_mySubconference); }

// An assignment still being sent counts as not ready, even though rooms are already open.
bool RoomsController::hasRoomsReady() const {
    CVN_DCHECK_MAIN_THREAD();
    return !m_openedRooms.empty() && !m_opening.progress;
}

bool RoomsController::canAddNew() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = roomsConference();
    return m_openedRooms.size() < 9 && conference && conference->isHost();
}

std::shared_ptr<Room> RoomsController::getLowestTimeRemainRoom() const {
    CVN_DCHECK_MAIN_THREAD();
    std::shared_ptr<Room> lowest;
    // 21600 seconds is the 360-minute limit, so a timer with that much or more left is not chosen.
    // The comparison is strict, so on a tie the lower room number wins. With no timer below the
    // limit the result is null.
    uint32_t least = 21600;
    for (const auto& room : m_rooms) {
        if (!room->hasTimer() || room->getTimer()->getRemain() >= least) continue;
        least = room->getTimer()->getRemain();
        lowest = room;
    }
    return lowest;
}

RoomsController::OpenRoomsConfiguration RoomsController::getDefaultOpenRoomsConfiguration() {
    CVN_DCHECK_MAIN_THREAD();
    // The timeouts in m_configuration are the last ones used, stored by setRoomTimeoutMinutes and
    // prolong. The switch permission is read from the policy each time, and is false while there
    // is no policy.
    m_configuration.allow_switch = m_policy && m_policy->isAllowAttendeesSwitchRooms();
    return m_configuration;
}

RoomsController::OpenRoomsStat RoomsController::calcOpenRoomsStat(unsigned n) const {
    CVN_DCHECK_MAIN_THREAD();
    OpenRoomsStat stat;
    const auto manager = getAttendeeManager();
    const unsigned d = manager ? manager->getAttendeesCountForBreakoutRooms() : 0;
    if (n == 0) return stat;
    stat.participnats = d;
    if (d == 0) {
        stat.participants_per_room = 0;
    } else if (d < n) {
        stat.participants_per_room = 1;
    } else if (d % n == 0) {
        stat.participants_per_room = d / n;
    } else {
        const unsigned r = d % n;
        // Rounds up to c when the groups come out nearly full, otherwise down. For 10 people in 4
        // rooms, r is 2 and c is 3; 3 is at least 4 - 2, so the answer is 3. For 5 people in 4
        // rooms, r is 1 and c is 2; 2 is below 4 - 1, so the answer is 5 / 4 = 1.
        const unsigned c = (d + n - r) / n;
        stat.participants_per_room = c >= n - r ? c : d / n;
    }
    return stat;
}

// The result speaks only of the input: an opening skipped because rooms are already open, or
// because there is no session, still returns a valid result. Both fields are checked before
// returning, so the user can see both errors together.
Validation::Result RoomsController::openRooms(const OpenRoomsConfiguration& configuration) {
    CVN_DCHECK_MAIN_THREAD();
    Validation::Result result;
    if (configuration.nrooms < 1 || configuration.nrooms > 9)
        result.addError("nrooms", boost::locale::translate("Invalid number of rooms").str());
    if (configuration.has_timeout && (configuration.timeout < 1 || configuration.timeout > kMaxRoomMinutes))
        result.addError("timeout", boost::locale::translate("Invalid time").str());
    if (!result.valid) return result;
    if (m_opening.progress || !m_openedRooms.empty()) {
        LOGS(Log::WRN, "[rooms] Rooms already opened or in progress.");
        return result;
    }
    const auto session = roomsSession();
    if (!session) return result;
    if (auto* feature = session->subconference()) feature->createRooms(int(configuration.nrooms));
    if (m_policy) m_policy->updateValue(configuration.allow_switch);
    // Each room is named here instead of passing 0, because 0 means the rooms in m_openedRooms,
    // and that list is still empty until the session reports the new rooms.
    if (configuration.has_timeout)
        for (unsigned i = 1; i <= configuration.nrooms; ++i) setRoomTimeoutMinutes(int(i), configuration.timeout);
    if (!configuration.assign_participants) return result;
    auto ids = AttendeesQuery::getAttendeesForBreakoutRooms();
    if (ids.empty()) return result;
    // Progress is set before the task is made because cancelOpenRooms returns early without it,
    // and the failure path below depends on that call. The size is also read before the ids are
    // moved into the task.
    m_opening = BatchStatus{true, 0, static_cast<uint32_t>(ids.size()), false};
    m_assignTask =
        std::make_shared<TaskAssignParticipantsToRooms>(*this, configuration.nrooms, std::move(ids), m_seed());
    if (!m_assignTask->hasSession()) {
        // Nothing can be sent: the opening ends rather than staying on its progress for good.
        LOGS(Log::WRN, "[rooms] No active session for the assignment");
        cancelOpenRooms();
        return result;
    }
    async::add_task(m_assignTask);
    roomsChanged();
    return result;
}

// Counts that arrive after the opening has ended are dropped by the first test. Both remaining
// paths raise roomsChanged once, as cancelOpenRooms raises it itself when the count reaches the
// total.
void RoomsController::notifyProgress(unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_opening.progress) return;
    m_opening.complete = count;
    if (count == m_opening.total) {
        cancelOpenRooms();
    } else {
        roomsChanged();
    }
}

void RoomsController::cancelOpenRooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_opening.progress) return;
    LOGS(Log::EVT, "[rooms] cancel open rooms");
    // The state is cleared before the task is cancelled, so a notifyProgress call made during the
    // cancelling would return at its first test.
    m_opening = BatchStatus{};
    if (m_assignTask) {
        m_assignTask->cancel();
        m_assignTask.reset();
    }
    roomsChanged();
}

// Asks the session for the current open rooms plus the lowest closed one. With rooms 1, 2 and 4
// open, it picks 3 and sends 1, 2, 4 and 3. The new room counts as open here only after the
// session reports it.
int RoomsController::addNewRoom() {
    CVN_DCHECK_MAIN_THREAD();
    int found = -1;
    for (int n = 0; n < kRooms; ++n) {
        if (!m_rooms[size_t(n)]->isOpened()) {
            found = n;
            break;
        }
    }
    if (found <= 0) {
        LOGS(Log::WRN, "[rooms] Unable to open new room.");
        return found;
    }
    // The request carries the complete wanted set, not just the addition, so the change is made on
    // a copy and m_openedRooms keeps showing what was reported.
    auto list = m_openedRooms;
    list.push_back(found);
    updateRooms(list);
    return found;
}

void RoomsController::updateRooms(const std::vector<int>& rooms) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = roomsSession();
    if (!session || !session->isActive()) return;
    // The set drops repeated numbers and sorts the rest, so the order of the list passed in does
    // not matter.
    if (auto* feature = session->subconference()) feature->updateRooms(std::set<int>(rooms.begin(), rooms.end()));
}

void RoomsController::closeRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = std::find(m_openedRooms.begin(), m_openedRooms.end(), room);
    if (!isBreakoutRoom(room) || it == m_openedRooms.end()) {
        LOGF(Log::WRN, "[rooms] wrong room # to close: %d", room);
        return;
    }
    auto rest = m_openedRooms;
    // The iterator belongs to m_openedRooms and cannot be used on the copy, so its offset is
    // carried over. Closing the last open room becomes closeAllRooms instead of an update with an
    // empty set.
    rest.erase(rest.begin() + (it - m_openedRooms.begin()));
    if (rest.empty()) {
        closeAllRooms();
    } else {
        updateRooms(rest);
    }
}

void RoomsController::closeAllRooms() {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = roomsSession();
    if (!session) return;
    if (auto* feature = session->subconference()) feature->closeAllRooms();
}

// A true result means the move was requested, not that it has happened. The local user's arrival
// shows up later in sessionSubconferenceEnter or sessionSubconferenceLeave.
bool RoomsController::moveToRoom(const std::shared_ptr<ConferenceAttendee>& attendee, int room) {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee) return false;
    // Remembers that the local user asked for the move, which decides whether the later message
    // says "You have joined" or "Host has moved you".
    if (attendee->isSelf()) m_selfMove = true;
    if (room == NEW_ROOM_NUMBER) {
        // When the new room is the first one, switching is also allowed through the policy; with
        // rooms already open, the policy keeps its value.
        const bool none = m_openedRooms.empty();
        room = addNewRoom();
        if (room < 0) return false;
        if (none && m_policy) m_policy->updateValue(true);
    }
    attendee->actionSetSubconference(room);
    return true;
}

void RoomsController::joinMeToRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = getAttendeeManager();
    if (const auto self = manager ? manager->getSelf() : nullptr) moveToRoom(self, room);
}

void RoomsController::moveToRoom(const std::vector<unsigned>& sessionIds, int room) {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = getAttendeeManager();
    if (!manager) return;
    for (unsigned id : sessionIds)
        if (const auto attendee = manager->getConferenceAttendee(rz::types::SessionId(id))) moveToRoom(attendee, room);
}

Validation::Result RoomsController::setRoomTimeout(int room, unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[rooms] setRoomTimeout room = %d timeoutMinutes = %u", room, minutes);
    if (minutes < 1 || minutes > kMaxRoomMinutes) return invalidTimeout();
    setRoomTimeoutMinutes(room, minutes);
    return {};
}

// Does no range check; setRoomTimeout and openRooms check before they call it. The minutes are
// remembered as the default for the next configuration.
void RoomsController::setRoomTimeoutMinutes(int room, unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[rooms] setRoomTimeoutMinutes room = %d timeoutMinutes = %u", room, minutes);
    m_configuration.timeout = minutes;
    setRoomTimeoutSeconds(room, minutes * 60);
}

void RoomsController::setRoomTimeoutSeconds(int room, unsigned seconds) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[rooms] setRoomTimeoutSeconds room = %d timeout = %u", room, seconds);
    const auto session = roomsSession();
    // The local countdown is not started here. It starts in sessionSetTimer when the session
    // reports the timer.
    auto* feature = session ? session->subconference() : nullptr;
    if (!feature) return;
    if (room != 0) {
        feature->setRoomTimeout(room, seconds, true);
        return;
    }
    for (int open : m_openedRooms) feature->setRoomTimeout(open, seconds, true);
}

// Adds to a running countdown, so a room without one is left alone and the result is still valid.
Validation::Result RoomsController::prolong(int room, unsigned minutes) {
    const auto target = getRoom(room);
    if (!target->hasTimer()) return {};
    const uint32_t s = target->getTimer()->getRemain();
    // The time left counts in whole minutes, rounded down. With 3000 seconds left, which is 50
    // minutes, adding 310 gives exactly 360 and passes, while 311 is refused.
    if (minutes < 1 || minutes + s / 60 > kMaxRoomMinutes) return invalidTimeout();
    m_configuration.default_add_timeout = minutes;
    // The session gets the new total, not the increase: 2 minutes added to 90 seconds left sends
    // 210.
    setRoomTimeoutSeconds(target->getRoomNumber(), minutes * 60 + s);
    return {};
}

Validation::Result RoomsController::addRoomTimeoutMinutes(int room, unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[rooms] setRoomTimeoutMinutes room = %d timeoutMinutes = %u", room, minutes);
    if (room != 0) return prolong(room, minutes);
    Validation::Result last;
    // Works on a copy, so the loop stays valid if the open list changes meanwhile. It stops at the
    // first refusal, and rooms handled before that keep their extension.
    for (int open : std::vector<int>(m_openedRooms)) {
        last = prolong(open, minutes);
        if (!last.valid) break;
    }
    return last;
}

// Only asks the session to delete. The local timer stays until sessionDeleteTimer reports its id.
void RoomsController::deleteTimer(int room) {
    CVN_DCHECK_MAIN_THREAD();
    const auto target = getRoom(room);
    const auto session = roomsSession();
    if (target->isOpened() && target->hasTimer() && session) session->deleteTimer(target->getTimer()->getId());
}

void RoomsController::removeTimers() {
    CVN_DCHECK_MAIN_THREAD();
    for (int n = 0; n < kRooms; ++n) deleteTimer(n);
}

void RoomsController::showTimerDialog(int room) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto& show = roomBoxes().showTimer) show(room);
}

// Must run after setOpenedRooms, as it compares the shown box with the new table. A box opened for
// room 0 stands for all open rooms, so it goes only when none is left.
void RoomsController::checkRoomBoxes() {
    const auto& boxes = roomBoxes();
    const auto room = boxes.shownRoom ? boxes.shownRoom() : std::nullopt;
    if (!room) return;
    const bool gone = *room != 0 ? !getRoom(*room)->isOpened() : m_openedRooms.empty();
    if (!gone) return;
    LOGS(Log::EVT, "[rooms] Need to close modal since room(s)  has gone ");
    if (boxes.cancel) boxes.cancel();
}

void RoomsController::setRoomName(int room, const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    getRoom(room)->setName(name);
    announce(room);
}

// The table is updated first because each later step reads it. Closed rooms lose their timers
// before setTimeRemaining looks for one in the local room. That call is told not to raise
// roomsChanged, since the last line raises it for the whole report and listeners would otherwise
// hear it twice.
void RoomsController::sessionSubConferenceRoomsChanged(const std::vector<int>& list) {
    setOpenedRooms(list);
    checkRoomBoxes();
    // With no room left there is nowhere to assign anyone, so a running assignment ends too.
    if (m_openedRooms.empty()) cancelOpenRooms();
    for (int n = 0; n < kRooms; ++n) {
        const auto& room = m_rooms[size_t(n)];
        if (room->hasTimer() && !room->isOpened()) {
            room->deleteTimer();
            announce(n);
        }
    }
    timersControl(!m_openedRooms.empty());
    setTimeRemaining(false);
    roomsChanged();
}

void RoomsController::sessionSetTimer(unsigned long long timerId, unsigned int seconds, const std::string&,
                                      const std::vector<std::string>& parameters) {
    const auto room = parameters.empty() ? std::nullopt : decimal(parameters.front());
    // The range is tested on the long value before it is narrowed to int, so a huge number cannot
    // turn into a valid room. Room 0 is refused, so these reports never give the main room a
    // timer.
    if (!room || *room < 1 || *room > 9) {
        LOGS(Log::WRN, "[rooms] Wrong room number");
        return;
    }
    const int n = static_cast<int>(*room);
    m_rooms[size_t(n)]->addTimer(timerId, seconds, cvn::mainloop::nowMs());
    // The flag is brought up to date before the room is announced, so a listener that reads
    // getTimeUIShown sees the new value.
    setTimeRemaining(true);
    announce(n);
}

// The report carries only the timer's id, so the table is searched for its owner. An id replaced
// by a newer timer matches nothing and just logs a warning. Both a deleted and an expired timer
// end here.
void RoomsController::removeTimer(uint64_t timerId) {
    for (int n = 0; n < kRooms; ++n) {
        const auto& room = m_rooms[size_t(n)];
        if (!room->hasTimer() || room->getTimer()->getId() != timerId) continue;
        room->deleteTimer();
        setTimeRemaining(true);
        announce(n);
        return;
    }
    LOGS(Log::WRN, "[rooms] Wrong timer id");
}

void RoomsController::sessionDeleteTimer(unsigned long long timerId) { removeTimer(timerId); }

void RoomsController::sessionExecTimer(unsigned long long timerId) { removeTimer(timerId); }

void RoomsController::notify(const std::string& text) {
    Notifications::Notification notification;
    notification.text = text;
    notification.sound = true;
    if (auto* notifications = Notifications::getNotifications()) notifications->show(std::move(notification));
}

void RoomsController::sessionSubconferenceEnter(int room) {
    if (room < 0 || room >= kRooms) {
        LOGF(Log::WRN, "[rooms] ignored enter report for room %d", room);
        return;
    }
    // Must come before assignMyRoom, whose announcements compare against it to raise myRoomChanged
    // for the entered room.
    m_mySubconference = room;
    assignMyRoom(room);
    setTimeRemaining(true);
    const char* text = m_selfMove ? "You have joined Breakout room %s" : "Host has moved you to Breakout room %s";
    notify((boost::locale::safe_gettext_format(text) % getRoom(room)->getDisplayName()).str());
    m_selfMove = false;
    m_enteredRoom = true;
}

void RoomsController::sessionSubconferenceLeave() {
    m_mySubconference = -1;
    assignMyRoom(0);
    setTimeRemaining(true);
    const bool selfMove = m_selfMove;
    // The flag is copied now because an enter report within the 300 ms delay would clear
    // m_selfMove. The weak pointer lets the controller go away in the meantime; the callback then
    // does nothing.
    async::defer(kMainRoomMessageDelayMs, [weak = weak_from_this(), selfMove] {
        const auto self = weak.lock();
        if (!self) return;
        if (self->m_enteredRoom) {
            self->m_enteredRoom = false;
            return;
        }
        self->notify(
            boost::locale::translate(selfMove ? "You have joined the Main room" : "Host has moved you to the Main room")
                .str());
    });
}

// Keeps m_timeUIShown equal to whether the entered breakout room has a timer; outside breakout
// rooms it is false. Each change also resets the warning flag, so a timer that appears later can
// warn again. Pass false when the caller raises roomsChanged itself.
void RoomsController::setTimeRemaining(bool raise) {
    if (m_mySubconference > 0) {
        const bool t = getRoom(m_mySubconference)->hasTimer();
        if (t == m_timeUIShown) return;
        m_timeUIShown = t;
        m_closeNoticeShown = false;
        if (raise) roomsChanged();
        return;
    }
    if (!m_timeUIShown) return;
    m_timeUIShown = false;
    m_closeNoticeShown = false;
    if (raise) roomsChanged();
}

// Can be called on each report: a second start keeps the running task, and stopping without a task
// does nothing.
void RoomsController::timersControl(bool start) {
    if (!start) {
        if (m_timersTask) {
            m_timersTask->cancel();
            m_timersTask.reset();
        }
        return;
    }
    if (m_timersTask) return;
    // The destructor stops the task before we go, and a stopped task calls nothing more.
    m_timersTask = std::make_shared<async::cancellablePeriodicTask>(kTimerPeriodMs, [this] { timersControlProc(); });
    async::add_task(m_timersTask);
}

void RoomsController::timersControlProc() {
    // One reading of the clock serves all rooms, so their countdowns agree within a tick. The 950
    // ms period is a little under a second, so ticks that arrive on time do not skip a displayed
    // second.
    const uint64_t now = cvn::mainloop::nowMs();
    for (int n = 0; n < kRooms; ++n) {
        const auto& room = m_rooms[size_t(n)];
        if (!room->isOpened() || !room->hasTimer()) continue;
        room->getTimer()->update(now);
        announce(n);
        // Warns once per timer display, and only for the local user's room. The test is strict, so
        // 30 seconds left gives no warning yet and 29 does. Expiry is not handled here; the timer
        // stays at 0 until the session reports it.
        if (room->isMyRoom() && m_timeUIShown && !m_closeNoticeShown &&
            room->getTimer()->getRemain() < BEFORE_ROOM_CLOSE_NOTIFICATION_TIME_SEC) {
            m_closeNoticeShown = true;
            notify((boost::locale::safe_gettext_format("This room will close in %d seconds") %
                    BEFORE_ROOM_CLOSE_NOTIFICATION_TIME_SEC)
                       .str());
        }
    }
}

}  // namespace Meeting::Attendee
