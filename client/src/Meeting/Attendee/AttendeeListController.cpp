/*
 * Keeps the state drawn around the attendee panel in step with the session and refreshes the list
 * of the selected view. Showing computes the initial state, subscribes to session events and
 * selects a panel; selecting a panel derives the visibility flags and ends in setupUpdater, which
 * makes that view's list and a periodic task calling updateProc. updateProc moves list totals into
 * the state and announces it. Events and signals edit the same State object, so inputs such as
 * is_host, rooms.selected and conference_controls.qa must be set before the helpers that derive
 * titles and switches from them. Hiding drops the strong references held by the task and the
 * slots.
 */
#include "Meeting/Attendee/AttendeeListController.h"

#include "I18n/II18nController.h"
#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeList.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/QAList.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Attendee/RoomsList.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/locale/message.hpp>
#include <boost/shared_ptr.hpp>

namespace Meeting::Attendee {

namespace {

// A function-local static, built on first use and empty until setRoomDialogPresenter replaces it
// through the returned reference.
RoomDialogPresenter& roomDialogPresenter() {
    static RoomDialogPresenter presenter;
    return presenter;
}

// Null without a meeting controller, so callers test the result before using it.
IConference* listConference() {
    const auto controller = getMeetingController();
    return controller ? controller->getConference() : nullptr;
}

// The meeting session when it is active.
boost::shared_ptr<rz::meeting::MeetingSession> listSession() {
    auto session = RURevodore::instance().session();
    return session && session->isActive() ? session : nullptr;
}

// A missing rooms controller counts as not ready.
bool roomsReady() {
    const auto rooms = getRooms();
    return rooms && rooms->hasRoomsReady();
}

bool roomsCanAddNew() {
    const auto rooms = getRooms();
    return rooms && rooms->canAddNew();
}

}  // namespace

void setRoomDialogPresenter(RoomDialogPresenter presenter) {
    CVN_DCHECK_MAIN_THREAD();
    roomDialogPresenter() = std::move(presenter);
}

using Panel = AttendeeListController::State::Panel;
using RoomsPanel = AttendeeListController::State::Rooms::Panel;

// Re-reads what the conference and session report. When either is absent its fields keep their
// earlier values, while the derived flags at the end are still recomputed.
void AttendeeListController::State::updateConferenceState(bool displayAll) {
    if (auto* conference = listConference()) conference_controls.mute = conference->getMuteState();
    // Any mode other than "off" counts as muted.
    conference_controls.muted = conference_controls.mute != "off";
    if (const auto session = listSession()) {
        conference_controls.qa = session->isQAMode();
        conference_controls.lock = session->isLocked();
        conference_controls.hold = session->getGroupState(rz::types::CallRole::Speaker).groupHold;
    }
    invite_button_visible = reactions_filter_visible = displayAll || is_host;
    // Depends on rooms.selected as well, so a caller that changes the selected view has to set
    // that flag before this runs.
    qa_controls_visible = conference_controls.qa && is_host && !rooms.selected;
}

// Picks one of three titles. Inside a breakout room a host gets the Q&A title while Q&A is on and
// the attendees title otherwise, and a participant gets the room number. Outside a room, Q&A mode
// gives everyone the Q&A title. Reads is_host, the room fields, the queue length and the totals,
// so these must be current.
void AttendeeListController::State::setTitle(bool displayAll) {
    title.filtered = !displayAll;
    enum { attendeesTitle, qaTitle, roomTitle } which = attendeesTitle;
    if (in_breakout_room) {
        if (conference_controls.qa && is_host)
            which = qaTitle;
        else if (!is_host)
            which = roomTitle;
    } else if (conference_controls.qa) {
        which = qaTitle;
    }
    switch (which) {
        case qaTitle:
            title.text = boost::locale::translate("Q&A Session").str();
            title.count = qa.queue_length;
            title.number_visible = is_host;
            break;
        // title.count is not written here; it keeps its last value, hidden by number_visible.
        case roomTitle:
            title.text = (boost::locale::safe_gettext_format("Breakout room #%d") % breakout_room_number).str();
            title.number_visible = false;
            break;
        case attendeesTitle:
            // Only a participant sees the filtered wording, without a number. A host keeps the
            // plain title even though title.filtered is set.
            if (title.filtered && !is_host) {
                title.text = boost::locale::translate("Attendees (filtered)").str();
                title.number_visible = false;
            } else {
                title.text = boost::locale::translate("Attendees").str();
                title.number_visible = true;
            }
            title.count = attendees.total;
            break;
    }
    title.attendees_counter = rooms.selected && !rooms.on;
}

// While the rooms view is selected exactly one of the two flags is set: the controls when rooms
// are on, the attendee counter when they are not. Run it again after changing rooms.selected or
// rooms.on.
void AttendeeListController::State::setRoomsControlVisible() {
    rooms.controls_visible = rooms.selected && rooms.on;
    title.attendees_counter = rooms.selected && !rooms.on;
    rooms.add_new_enabled = rooms.on && roomsCanAddNew();
}

// An empty queue and Q&A being off give the same mode: three queued with Q&A on gives "qa", none
// queued gives "qa_empty".
bool AttendeeListController::State::updateQAPanelState() {
    const std::string before = qa.mode;
    qa.mode = conference_controls.qa && qa.queue_length != 0 ? "qa" : "qa_empty";
    if (panel == Panel::QA) search_visible = false;
    return qa.mode != before;
}

// Fills the state before the first panel is selected. Without a conference it returns early and
// the state stays as it was.
void AttendeeListController::State::calcInitialState(bool displayAll) {
    auto* conference = listConference();
    if (!conference) return;
    // Set before updateConferenceState, which derives the invite button, the reactions filter and
    // the Q&A controls from is_host.
    is_host = conference_controls.visible = conference->isHost();
    updateConferenceState(displayAll);
    search_visible = true;
    // Zero keeps the active-speakers switch hidden until the list has delivered a real total.
    attendees.total = 0;
    if (is_host) {
        qa_switch_visible = qa_controls_visible = conference_controls.qa && !rooms.selected;
        rooms.on = roomsReady();
    } else {
        qa_switch_visible = qa_controls_visible = false;
        rooms.on = false;
    }
    breakout_room_number = conference->getRoom();
    in_breakout_room = breakout_room_number > 0;
    setRoomsControlVisible();
    rooms_label_visible = is_host || !in_breakout_room;
    updateQAPanelState();
    // Last, because the title is built from the host, room and Q&A values set above.
    setTitle(displayAll);
}

// The switch needs the attendees view, Q&A off and at least kActiveSpeakersSwitchFrom attendees.
// With 9 attendees it hides and showAll goes back to true, so the state does not stay on speakers
// alone with no switch to leave it; with 10 it shows, unless lobby progress is visible.
void AttendeeListController::State::applySpeakersSwitchRule() {
    if (panel != Panel::Attendees || attendees.total < kActiveSpeakersSwitchFrom || conference_controls.qa) {
        active_speakers_switch_visible = false;
        attendees.showAll = true;
        return;
    }
    active_speakers_switch_visible = !lobby_progress_visible;
    if (lobby_progress_visible) attendees.showAll = true;
}

// m_events is never null after this, as a null argument falls back to the process-wide events. It
// is not owned and must outlive the controller, since hiding removes the listener through it.
AttendeeListController::AttendeeListController(std::shared_ptr<AttendeeManager> manager, MeetingEvents* events)
    : Controllers::WithStateChangedSignal("attendee-list-state-change"),
      m_manager(std::move(manager)),
      m_events(events ? events : &getMeetingEvents()) {
    LOGF(Log::EVT, "AttendeeListController ctor: %p", static_cast<const void*>(this));
}

// Hiding here is possible because selecting None returns before each shared_from_this call on its
// path; that call would throw once the last shared pointer is gone. Keep it so when changing
// selectPanel or setupUpdater.
AttendeeListController::~AttendeeListController() {
    LOGF(Log::EVT, "AttendeeListController dtor: %p", static_cast<const void*>(this));
    if (state.panel != Panel::None) doHide();
}

// Without a manager the full list is assumed.
bool AttendeeListController::displayAll() const { return m_manager ? m_manager->getState().displayAll : true; }

void AttendeeListController::show(bool visible) {
    CVN_DCHECK_MAIN_THREAD();
    if (visible)
        doShow();
    else
        doHide();
}

// A second show is ignored, so the listener is not added twice. The view open before the last hide
// comes back; failing that, Q&A when it is on, else the attendees.
void AttendeeListController::doShow() {
    if (state.panel != Panel::None) return;
    // Must precede selectPanel, which reads is_host, rooms.on and the Q&A flag.
    state.calcInitialState(displayAll());
    m_events->session.addListener(this);
    selectPanel(state.before_hide_panel != Panel::None ? state.before_hide_panel
                : state.conference_controls.qa         ? Panel::QA
                                                       : Panel::Attendees);
}

void AttendeeListController::doHide() {
    m_events->session.removeListener(this);
    // Saved before selectPanel overwrites state.panel; doShow reads it to restore the view.
    state.before_hide_panel = state.panel;
    selectPanel(Panel::None);
}

// Central switch between views, also used for hiding with None. It settles the rooms page and the
// flags first, then lets setupUpdater replace the list, because createUpdater chooses by the page
// index.
void AttendeeListController::selectPanel(Panel p) {
    CVN_DCHECK_MAIN_THREAD();
    if (p == state.panel) return;
    if (!state.is_host && (p == Panel::QA || p == Panel::Rooms)) p = Panel::Attendees;
    state.panel = p;
    // Drops the count subscription, and the reference it holds, when the rooms view is left.
    connectControlAttendeesCount();
    uint32_t period = kListPeriodMs;
    if (p == Panel::Rooms) {
        // Rooms that are on lead to the Rooms page. When they are off, a leftover Rooms page falls
        // back to Start, while a Setup page is kept.
        if (state.rooms.on)
            state.rooms.panel_index = RoomsPanel::Rooms;
        else if (state.rooms.panel_index == RoomsPanel::Rooms)
            state.rooms.panel_index = RoomsPanel::Start;
        state.search_visible = state.rooms.panel_index == RoomsPanel::Rooms;
        // Repeated because the page may have just changed, and the count is followed on the Setup
        // page alone.
        connectControlAttendeesCount();
    } else if (p == Panel::QA) {
        state.search_visible = false;
        state.updateQAPanelState();
        period = kQAPeriodMs;
    } else if (p == Panel::Attendees) {
        state.search_visible = true;
        state.attendees.showAll = true;
    }
    // The visibility rules below read rooms.selected, so it is set first.
    state.rooms.selected = state.conference_controls.rooms = p == Panel::Rooms;
    if (state.is_host)
        state.qa_switch_visible = state.qa_controls_visible = state.conference_controls.qa && p != Panel::Rooms;
    else
        state.qa_switch_visible = state.qa_controls_visible = false;
    state.applySpeakersSwitchRule();
    state.setRoomsControlVisible();
    setupUpdater(p, period);
    // With a list, setupUpdater has already run updateProc, which announces the state when the
    // list reports a change. Views without a list have no such path and are announced here.
    if (!m_items) notifyStateChanged(true);
}

void AttendeeListController::togglePanel(Panel p) {
    CVN_DCHECK_MAIN_THREAD();
    selectPanel(p == state.panel ? Panel::Attendees : p);
}

// Moves between the pages of the rooms view. Each move rebuilds the updater, as only the Rooms
// page has a list.
void AttendeeListController::selectRoomsPanel(RoomsPanel page, bool announce) {
    CVN_DCHECK_MAIN_THREAD();
    if (page == state.rooms.panel_index) return;
    state.rooms.panel_index = page;
    state.search_visible = page == RoomsPanel::Rooms;
    state.setRoomsControlVisible();
    setupUpdater(Panel::Rooms, kListPeriodMs);
    // announce matters only for pages without a list; the Rooms page is announced through
    // updateProc.
    if (!m_items && announce) notifyStateChanged(true);
    connectControlAttendeesCount();
}

void AttendeeListController::toggleRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_items) return;
    m_items->toggleRoom(room);
    // Refreshes at once instead of waiting up to 900 ms for the next tick.
    updateProc();
}

void AttendeeListController::toggleLobbyHeader(uint32_t header) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_items) return;
    m_items->toggleLobbyHeader(header);
    updateProc();
}

// Fields left unset keep their stored value. The name and reaction are stored because setupUpdater
// hands them to the next view's list; showAll is not carried over.
void AttendeeListController::setFilter(const Filter& filter) {
    CVN_DCHECK_MAIN_THREAD();
    if (filter.all) state.attendees.showAll = *filter.all;
    if (filter.name) state.filter.name = *filter.name;
    if (filter.reaction) state.filter.reaction = *filter.reaction;
    if (m_items) m_items->setFilter(filter);
}

void AttendeeListController::setMuteMode(const std::string& mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = listConference()) conference->setMuteMode(mode);
}

// Null means the view has no list: no manager, a hidden panel, or the rooms view on its Start or
// Setup page.
std::shared_ptr<IAttendeeList> AttendeeListController::createUpdater(Panel p) const {
    if (!m_manager) return nullptr;
    switch (p) {
        case Panel::Attendees:
            return std::make_shared<AttendeeList>(m_manager, m_events);
        case Panel::QA:
            return std::make_shared<QAList>(m_manager);
        case Panel::Rooms:
            if (state.rooms.panel_index == RoomsPanel::Rooms) return std::make_shared<RoomsList>(m_manager, m_events);
            return nullptr;
        default:
            return nullptr;
    }
}

// Replaces the list and its refresh task together. The old task is cancelled first, so two tasks
// do not refresh the same controller.
void AttendeeListController::setupUpdater(Panel p, uint32_t period) {
    if (m_updater) {
        m_updater->cancel();
        m_updater.reset();
    }
    m_items = createUpdater(p);
    if (m_items) {
        Filter filter;
        if (!state.filter.name.empty()) filter.name = state.filter.name;
        // A negative reaction is left out of the filter; zero is passed on.
        if (state.filter.reaction >= 0) filter.reaction = state.filter.reaction;
        m_items->setFilter(filter);
        // Fills the list and the totals now, before the periodic task exists.
        updateProc();
        // The closure owns a reference to the controller, which therefore lives at least as long
        // as the task keeps it. The cancel above, reached again on hiding, is what ends this.
        m_updater = std::make_shared<async::cancellablePeriodicTask>(
            period, [self = shared_from_this()] { self->updateProc(); });
        (*m_updater)();
        async::add_task(m_updater);
    }
    if (p != Panel::None)
        connectSignals();
    else
        disconnectSignals();
}

// The list is made and filled before the presenter runs, so the dialog can read it through
// getRoomAttendeeList. The answer callback drops it, after which updateProc returns to the main
// list.
void AttendeeListController::showRoomDialog(int room) {
    CVN_DCHECK_MAIN_THREAD();
    m_roomAttendeeList = std::make_shared<RoomAttendeeList>(room, m_events);
    m_roomAttendeeList->update();
    if (const auto& present = roomDialogPresenter())
        present(room, [self = shared_from_this()] { self->m_roomAttendeeList.reset(); });
}

// One refresh step, run by the periodic task and by calls that want an immediate result. Nothing
// is announced when the list reports no change.
void AttendeeListController::updateProc() {
    if (m_roomAttendeeList) {
        if (m_roomAttendeeList->update()) notifyEvent("room-attendees-change");
        return;
    }
    if (!m_items || !m_items->update()) return;
    switch (state.panel) {
        case Panel::Rooms:
            state.attendees.total = state.title.count = m_items->getTotalCount();
            break;
        case Panel::QA:
            // The queue length drives both the mode and, when the Q&A title applies, title.count,
            // so it is stored before the two helpers below.
            state.qa.queue_length = m_items->getItemCount();
            state.updateQAPanelState();
            if (state.is_host)
                state.qa_switch_visible = state.qa_controls_visible =
                    state.conference_controls.qa && !state.rooms.selected;
            else
                state.qa_switch_visible = state.qa_controls_visible = false;
            state.setTitle(displayAll());
            break;
        case Panel::Attendees:
            state.attendees.total = state.title.count = m_items->getTotalCount();
            // Uses the total just stored: a step from 9 to 10 attendees can bring up the
            // active-speakers switch.
            state.applySpeakersSwitchRule();
            break;
        default:
            break;
    }
    notifyStateChanged(true);
}

// The attendee count connection is left out on purpose of page handling:
// connectControlAttendeesCount manages it by panel and page.
void AttendeeListController::disconnectSignals() {
    m_attendeeChangedConnection.disconnect();
    m_roomsChangedConnection.disconnect();
    m_roomChangedConnection.disconnect();
    m_lobbyConnection.disconnect();
    m_languageConnection.disconnect();
    m_displayAllConnection.disconnect();
}

// Disconnecting first makes repeated calls harmless, which matters because every panel or page
// change comes through here.
void AttendeeListController::connectSignals() {
    disconnectSignals();
    // The strong references keep the controller while shown; the hide disconnects them.
    const auto self = shared_from_this();
    if (m_manager) {
        m_attendeeChangedConnection = m_manager->attendeeChanged.connect(
            [self](rz::types::SessionId id, ChangedReason) { self->onAttendeeChanged(id); });
        // This slot captures plain this and relies on the scoped connection, which disconnects
        // when the controller is destroyed.
        m_displayAllConnection = m_manager->displayAllChanged.connect([this](bool) { state.setTitle(displayAll()); });
    }
    if (const auto rooms = getRooms()) {
        m_roomsChangedConnection = rooms->roomsChanged.connect([self] { self->onRoomsChanged(); });
        m_roomChangedConnection = rooms->roomChanged.connect([self](int room) { self->onRoomChanged(room); });
    }
    if (const auto lobby = getConferenceLobby())
        m_lobbyConnection = lobby->changed.connect([this] { onConferenceLobbyChanged(); });
    if (const auto i18n = I18n::getI18nController())
        m_languageConnection = i18n->connectLangChanged([this] { state.setTitle(displayAll()); });
}

// Follows the attendee count only on the rooms view's Setup page. The slot holds a strong
// reference, so each change of panel or page has to call this again to release it.
void AttendeeListController::connectControlAttendeesCount() {
    m_attendeesCountConnection.disconnect();
    if (state.panel != Panel::Rooms || state.rooms.panel_index != RoomsPanel::Setup || !m_manager) return;
    m_attendeesCountConnection =
        m_manager->countChanged.connect([self = shared_from_this()] { self->notifyEvent("rooms-change"); });
}

void AttendeeListController::onAttendeeChanged(rz::types::SessionId id) {
    notifyObjectStateChanged("conference-attendee-change", id.value());
}

void AttendeeListController::onRoomChanged(int room) {
    notifyObjectStateChanged("room-change", static_cast<unsigned>(room));
}

// Tells three cases apart. Same readiness and same add permission: a light "rooms-change" event.
// Only the permission changed: a full state notice. Readiness changed: the page may switch too, so
// a host on Setup when rooms become ready lands on the Rooms page with search visible and a new
// list.
void AttendeeListController::onRoomsChanged() {
    const bool ready = state.is_host && roomsReady();
    const bool canAdd = roomsCanAddNew();
    if (ready == state.rooms.on) {
        if (canAdd == state.rooms.add_new_enabled) {
            notifyEvent("rooms-change");
        } else {
            state.rooms.add_new_enabled = canAdd;
            notifyStateChanged(true);
        }
        return;
    }
    state.rooms.on = ready;
    const RoomsPanel page = ready ? RoomsPanel::Rooms : RoomsPanel::Start;
    // If another view is open only the flags change; selectPanel picks the right page when the
    // rooms view is selected next.
    if (state.panel == Panel::Rooms && state.rooms.panel_index != page) {
        state.rooms.panel_index = page;
        state.search_visible = ready;
        state.setRoomsControlVisible();
        setupUpdater(Panel::Rooms, kListPeriodMs);
        connectControlAttendeesCount();
    }
    state.setRoomsControlVisible();
    state.rooms.add_new_enabled = canAdd;
    notifyStateChanged(true);
}

// Redraws only for the attendees view and only while a lobby batch is in progress.
void AttendeeListController::onConferenceLobbyChanged() {
    const auto lobby = getConferenceLobby();
    if (state.panel == Panel::Attendees && lobby && lobby->batchStatus.progress) notifyStateChanged(true);
}

// Shared by the lock, unlock and group events. The values are read again from the session, not
// taken from the event.
void AttendeeListController::conferenceStateChanged() {
    state.updateConferenceState(displayAll());
    notifyStateChanged(true);
}

void AttendeeListController::sessionLocked() { conferenceStateChanged(); }
void AttendeeListController::sessionUnlocked() { conferenceStateChanged(); }
void AttendeeListController::sessionGroupChanged(rz::types::CallRole, rz::types::MutePolicy) {
    conferenceStateChanged();
}
void AttendeeListController::sessionQAModeChanged(bool) { updateQA(); }
void AttendeeListController::sessionRoleChanged(rz::types::CallRole role) {
    roleChanged(role == rz::types::CallRole::Moderator);
}

void AttendeeListController::sessionSubconferenceEnter(int room) {
    state.breakout_room_number = room;
    state.in_breakout_room = room >= 0;
    subconferenceChanged();
}

void AttendeeListController::sessionSubconferenceLeave() {
    state.breakout_room_number = -1;
    state.in_breakout_room = false;
    subconferenceChanged();
}

// Callers set the room number and in_breakout_room first, as both the title and the label depend
// on them.
void AttendeeListController::subconferenceChanged() {
    state.setTitle(displayAll());
    state.rooms_label_visible = state.is_host || !state.in_breakout_room;
    notifyStateChanged(true);
}

// Applies a change of the local role. is_host and the rooms flags are set before setTitle and
// selectPanel, which read them.
void AttendeeListController::roleChanged(bool host) {
    state.is_host = state.conference_controls.visible = host;
    if (host) {
        state.rooms.on = roomsReady();
        state.rooms.add_new_enabled = state.rooms.on && roomsCanAddNew();
    } else {
        state.rooms.on = state.rooms.add_new_enabled = false;
    }
    state.setTitle(displayAll());
    if (host) {
        state.rooms_label_visible = true;
        state.qa_switch_visible = state.qa_controls_visible = state.conference_controls.qa && !state.rooms.selected;
    } else {
        // A former host must not stay on the question queue or the rooms. An open panel moves to
        // the attendees; a hidden one has its remembered view rewritten, so the next show opens
        // there.
        if (state.panel != Panel::None)
            selectPanel(Panel::Attendees);
        else
            state.before_hide_panel = Panel::Attendees;
        state.rooms_label_visible = !state.in_breakout_room;
        state.qa_switch_visible = state.qa_controls_visible = false;
    }
    notifyStateChanged(true);
}

// Without an active session Q&A counts as off. The mode is read from the session, then the
// controls, panel mode and title follow in that order, each using the earlier result.
void AttendeeListController::updateQA() {
    const auto session = listSession();
    state.conference_controls.qa = session && session->isQAMode();
    if (state.is_host)
        state.qa_switch_visible = state.qa_controls_visible = state.conference_controls.qa && !state.rooms.selected;
    else
        state.qa_switch_visible = state.qa_controls_visible = false;
    state.updateConferenceState(displayAll());
    state.updateQAPanelState();
    state.setTitle(displayAll());
    if (state.panel != Panel::Attendees) {
        state.active_speakers_switch_visible = false;
        state.attendees.showAll = true;
        // Q&A ended while its view was open. selectPanel builds the attendees view and takes care
        // of announcing it, hence the return.
        if (!state.conference_controls.qa && state.panel == Panel::QA) {
            selectPanel(Panel::Attendees);
            return;
        }
    } else {
        state.applySpeakersSwitchRule();
    }
    notifyStateChanged(true);
}

}  // namespace Meeting::Attendee
