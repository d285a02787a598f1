#pragma once

#include "Meeting/Attendee/IAttendeeList.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace async {
class cancellablePeriodicTask;
}
namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class AttendeeManager;
class RoomAttendeeList;

// Shows the dialog of one breakout room ("manage_room"); `answered` runs once with whatever the dialog answers.
using RoomDialogPresenter = std::function<void(int room, std::function<void()> answered)>;
// The program's presenter opens the screen's modal box; empty: the dialog's list is made but nothing is shown.
void setRoomDialogPresenter(RoomDialogPresenter presenter);

// The meeting's attendee-list panel: which view it shows (attendees, question queue, breakout rooms), the list of
// that view refreshed on a fixed period while shown, and the state the pages draw around it. Every change the
// pages must redraw is announced as "attendee-list-state-change"; single rows as "conference-attendee-change" and
// "room-change". Main thread only; owned by a shared pointer.
class AttendeeListController final : public std::enable_shared_from_this<AttendeeListController>,
                                     public Controllers::WithStateChangedSignal,
                                     private rz::SessionNotificationsNullDelegate {
public:
    static constexpr uint32_t kListPeriodMs = 900;
    static constexpr uint32_t kQAPeriodMs = 450;
    // From this many attendees on, the attendees view offers the active speakers alone.
    static constexpr uint32_t kActiveSpeakersSwitchFrom = 10;

    struct State {
        enum class Panel : int32_t { None = 0, Attendees = 1, QA = 2, Rooms = 3 };

        struct ConferenceControls {
            bool visible = false;
            bool muted = false;
            std::string mute = "off";
            bool qa = false;
            bool hold = false;
            bool lock = false;
            bool rooms = false;
        };
        struct Filter {
            std::string name;
            int32_t reaction = 0;
        };
        struct Attendees {
            uint32_t total = 0;
            bool showAll = true;
        };
        struct QA {
            std::string mode;
            uint32_t queue_length = 0;
        };
        struct Title {
            std::string text;
            uint32_t count = 0;
            bool filtered = false;
            bool number_visible = true;
            bool qa_queue_number_visible = false;
            bool attendees_counter = false;
        };
        struct Rooms {
            enum class Panel : int32_t { Start = 0, Setup = 1, Rooms = 2 };
            struct TimerDialog {
                bool shown = false;
                int32_t room_number = -1;
            };
            Panel panel_index = Panel::Start;
            bool on = false;
            bool selected = false;
            bool controls_visible = false;
            bool add_new_enabled = false;
            TimerDialog timer_dialog;
            bool add_attendee_popup_started = false;
            int32_t add_attendee_popup_room = -1;
        };

        // Not published.
        bool is_host = false;
        ConferenceControls conference_controls;
        Filter filter;
        bool qa_controls_visible = false;
        bool invite_button_visible = false;
        bool reactions_filter_visible = false;
        Panel panel = Panel::None;
        Panel before_hide_panel = Panel::None;
        bool search_visible = false;
        bool active_speakers_switch_visible = false;
        bool lobby_progress_visible = false;
        bool qa_switch_visible = false;
        bool rooms_label_visible = true;
        Attendees attendees;
        QA qa;
        Title title;
        Rooms rooms;
        // Not published.
        bool in_breakout_room = false;
        // Not published; -1 when none.
        int32_t breakout_room_number = -1;

        void updateConferenceState(bool displayAll);
        void setTitle(bool displayAll);
        void setRoomsControlVisible();
        // True when qa.mode changed.
        bool updateQAPanelState();
        void calcInitialState(bool displayAll);
        // Hides the active-speakers switch where it has no use.
        void applySpeakersSwitchRule();
    };

    // null manager: made before the session had started; the views then have no lists. events: null for the
    // process's adaptors.
    explicit AttendeeListController(std::shared_ptr<AttendeeManager> manager, MeetingEvents* events = nullptr);
    ~AttendeeListController();
    AttendeeListController(const AttendeeListController&) = delete;
    AttendeeListController& operator=(const AttendeeListController&) = delete;

    void show(bool visible);
    bool isShown() const {
        CVN_DCHECK_MAIN_THREAD();
        return state.panel != State::Panel::None;
    }
    // Null when made before the session had started.
    const std::shared_ptr<AttendeeManager>& getManager() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_manager;
    }
    // Empty on the rooms view's start and setup pages and while hidden.
    std::shared_ptr<IAttendeeList> getItems() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_items;
    }
    // A participant asking for the question queue or the rooms gets the attendees.
    void selectPanel(State::Panel panel);
    // The current view again goes back to the attendees.
    void togglePanel(State::Panel panel);
    void selectRoomsPanel(State::Rooms::Panel page, bool announce);
    void toggleRoom(int room);
    void toggleLobbyHeader(uint32_t header);
    void setFilter(const Filter& filter);
    // While the room's dialog is open only its list refreshes.
    void showRoomDialog(int room);
    std::shared_ptr<RoomAttendeeList> getRoomAttendeeList() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_roomAttendeeList;
    }
    void setMuteMode(const std::string& mode);

    // Published; the script object reads it after each state event.
    State state;

private:
    void sessionLocked() override;
    void sessionUnlocked() override;
    void sessionQAModeChanged(bool on) override;
    void sessionGroupChanged(rz::types::CallRole role, rz::types::MutePolicy policy) override;
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionSubconferenceEnter(int room) override;
    void sessionSubconferenceLeave() override;

    void doShow();
    void doHide();
    void conferenceStateChanged();
    void subconferenceChanged();
    void setupUpdater(State::Panel panel, uint32_t period);
    std::shared_ptr<IAttendeeList> createUpdater(State::Panel panel) const;
    void updateProc();
    void connectSignals();
    void disconnectSignals();
    void connectControlAttendeesCount();
    void onAttendeeChanged(rz::types::SessionId id);
    void onRoomsChanged();
    void onRoomChanged(int room);
    void onConferenceLobbyChanged();
    void roleChanged(bool host);
    void updateQA();
    bool displayAll() const;

    std::shared_ptr<AttendeeManager> m_manager;
    MeetingEvents* m_events;
    std::shared_ptr<IAttendeeList> m_items;
    std::shared_ptr<RoomAttendeeList> m_roomAttendeeList;
    std::shared_ptr<async::cancellablePeriodicTask> m_updater;
    boost::signals2::scoped_connection m_attendeeChangedConnection;
    boost::signals2::scoped_connection m_roomsChangedConnection;
    boost::signals2::scoped_connection m_roomChangedConnection;
    boost::signals2::scoped_connection m_attendeesCountConnection;
    boost::signals2::scoped_connection m_lobbyConnection;
    boost::signals2::scoped_connection m_languageConnection;
    boost::signals2::scoped_connection m_displayAllConnection;
};

}  // namespace Meeting::Attendee
