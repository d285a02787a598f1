#include "Meeting/Attendee/AttendeeListController.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"

#include "Meeting/Attendee/AttendeeList.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/QAList.h"
#include "Meeting/Attendee/QAQueue.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Attendee/RoomsList.h"

#include "RealSessionFixture.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::Attendee::AttendeeListController;
using Panel = AttendeeListController::State::Panel;
using Bridge = cvn::testing::FakeConferenceServer;
using rz::types::SessionId;
using namespace std::chrono_literals;

class AttendeeListControllerTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        registry.set(&Application::Registry::uiHost, host);
    }
    void TearDown() override {
        if (list) list->show(false);
        list.reset();
        // The hidden panel's refresh ends at its next beat.
        beat();
        conference->rooms.reset();
        Meeting::Attendee::setRoomDialogPresenter({});
        registry.restore();
        RealSessionTest::TearDown();
    }

    // The local user and `others` attendees in the meeting; the panel not shown yet.
    void meeting(bool host, uint32_t others) {
        ASSERT_TRUE(join(host));
        conference->host = host;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        for (uint32_t i = 0; i < others; ++i) addAttendee();
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == others + 1 && (!host || seenAll()); }));
        list = std::make_shared<AttendeeListController>(manager);
    }

    // The store counts a join when it reads it; the speaker ordering the list shows learns of it from the join's
    // notification, which reaches the main thread later. A host's ordering shows every attendee.
    bool seenAll() const {
        const auto& speakers = manager->getActiveSpeakerManager();
        if (!speakers) return true;
        const auto seen = speakers->getOrderedCollection();
        for (uint32_t i = 0; i < added; ++i) {
            const auto id = rz::types::SessionId(900 + i);
            if (std::none_of(seen.begin(), seen.end(), [&](const auto& a) { return a.getId() == id; })) return false;
        }
        return true;
    }

    void addAttendee() {
        const uint32_t id = 900 + added++;
        server.addAttendee({id, "Guest " + std::to_string(id)});
    }

    // Sets the session's question mode and waits until it holds; a shown panel has then followed.
    void setQAMode(bool on) {
        const auto session = RURevodore::instance().session();
        session->setQAMode(on);
        ASSERT_TRUE(pumpUntil([&] { return session->isQAMode() == on; }));
        // The session holds the mode at its answer; the bridge's notice, which the panel follows, comes after it.
        pumpUntil([] { return false; }, 150ms);
    }

    // The model's page events sent since the last call, with their values where they have one.
    std::vector<std::string> takeEvents() {
        std::vector<std::string> out;
        for (const auto& [name, value] : host->events) {
            int32_t number = 0;
            if (name == "conference-attendee-change" || name == "room-change")
                out.push_back(name + " " + (value.get_int(&number) ? std::to_string(number) : "?"));
            else if (name == "attendee-list-state-change" || name == "rooms-change" || name == "room-attendees-change")
                out.push_back(name);
        }
        host->events.clear();
        return out;
    }

    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<AttendeeListController> list;
    uint32_t added = 0;
};

TEST_F(AttendeeListControllerTest, AParticipantAlwaysGetsTheAttendees) {
    meeting(false, 2);
    list->show(true);
    const auto& s = list->state;
    EXPECT_EQ(s.panel, Panel::Attendees);
    EXPECT_TRUE(std::dynamic_pointer_cast<Meeting::Attendee::AttendeeList>(list->getItems()));
    EXPECT_TRUE(s.search_visible);
    EXPECT_FALSE(s.conference_controls.visible);
    for (const Panel asked : {Panel::QA, Panel::Rooms}) {
        list->selectPanel(asked);
        EXPECT_EQ(s.panel, Panel::Attendees);
    }
    // Until the conference shows everyone to everyone, a participant's list is filtered and has no number.
    EXPECT_EQ(s.title.text, "Attendees (filtered)");
    EXPECT_FALSE(s.title.number_visible);
    EXPECT_FALSE(s.invite_button_visible);
    server.sendToAll("NOTIFY-ATTRIBUTES conference_show_attendees=all");
    ASSERT_TRUE(pumpUntil([&] { return manager->getState().displayAll; }));
    EXPECT_EQ(s.title.text, "Attendees");
    EXPECT_TRUE(s.title.number_visible);
    EXPECT_FALSE(s.invite_button_visible) << "set with the conference state, not with the title";
    advance(1000ms);
    EXPECT_EQ(s.title.count, 3u);
}

TEST_F(AttendeeListControllerTest, TheHostsViewsFollowTheQuestionMode) {
    meeting(true, 2);
    setQAMode(true);
    // A first show during question mode opens the queue.
    list->show(true);
    const auto& s = list->state;
    EXPECT_EQ(s.panel, Panel::QA);
    EXPECT_TRUE(std::dynamic_pointer_cast<Meeting::Attendee::QAList>(list->getItems()));
    EXPECT_TRUE(s.qa_switch_visible);
    EXPECT_TRUE(s.qa_controls_visible);
    EXPECT_FALSE(s.search_visible);
    EXPECT_EQ(s.title.text, "Q&A Session");
    EXPECT_EQ(s.qa.mode, "qa_empty");

    list->togglePanel(Panel::QA);
    EXPECT_EQ(s.panel, Panel::Attendees);
    list->togglePanel(Panel::QA);
    EXPECT_EQ(s.panel, Panel::QA);

    // Hidden and shown again: the view it had.
    list->show(false);
    EXPECT_FALSE(list->getItems());
    EXPECT_EQ(s.before_hide_panel, Panel::QA);
    list->show(true);
    EXPECT_EQ(s.panel, Panel::QA);

    // Question mode ending while the queue is shown falls back to the attendees.
    setQAMode(false);
    EXPECT_EQ(s.panel, Panel::Attendees);
    EXPECT_FALSE(s.qa_switch_visible);
    EXPECT_EQ(s.title.text, "Attendees");

    // Hiding twice forgets the view: the next show chooses as a first one.
    list->selectPanel(Panel::QA);
    list->show(false);
    list->show(false);
    EXPECT_EQ(s.before_hide_panel, Panel::None);
    list->show(true);
    EXPECT_EQ(s.panel, Panel::Attendees);
}

TEST_F(AttendeeListControllerTest, TheListRefreshesOncePerPeriod) {
    // The host's own line is not among the rows.
    meeting(true, 9);
    list->show(true);
    const auto& s = list->state;
    EXPECT_EQ(s.attendees.total, 9u);
    EXPECT_FALSE(s.active_speakers_switch_visible) << "fewer than ten attendees";
    takeEvents();

    // Joins between two refreshes: one rebuild and one announcement at the end of the period.
    addAttendee();
    addAttendee();
    ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == 12 && seenAll(); }));
    advance(800ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{});
    EXPECT_EQ(s.attendees.total, 9u);
    advance(200ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"attendee-list-state-change"});
    EXPECT_EQ(s.attendees.total, 11u);
    EXPECT_EQ(s.title.count, 11u);
    EXPECT_TRUE(s.active_speakers_switch_visible);
    advance(1000ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{}) << "nothing changed";

    // The queue view refreshes twice as often.
    setQAMode(true);
    list->selectPanel(Panel::QA);
    EXPECT_FALSE(s.active_speakers_switch_visible);
    // The bridge's notice of the new mode may still be on its way: it lands and is announced before the queue moves.
    pumpUntil([] { return false; }, 150ms);
    advance(500ms);
    takeEvents();
    server.sendToAll("NOTIFY-QA_STATUS 901 True False 0");
    server.sendToAll("NOTIFY-QA_STATUS 900 True False 0");
    ASSERT_TRUE(pumpUntil([&] { return manager->getQAQueue()->getCount() == 2; }));
    advance(500ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"attendee-list-state-change"});
    EXPECT_EQ(s.qa.queue_length, 2u);
    EXPECT_EQ(s.qa.mode, "qa");
    EXPECT_EQ(s.title.count, 2u);
    ASSERT_EQ(list->getItems()->getItemCount(), 2u);
    EXPECT_EQ(list->getItems()->getItemAt(0).id, 901u);
    EXPECT_EQ(list->getItems()->getItemAt(1).id, 900u);
    EXPECT_EQ(list->getItems()->getItemAt(2), Meeting::Attendee::ID{});
}

TEST_F(AttendeeListControllerTest, EventsComeInTheirOrder) {
    meeting(true, 1);
    conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>());
    ASSERT_TRUE(manager->getConferenceAttendee(SessionId(900)));
    list->show(true);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"attendee-list-state-change"});

    // An attendee's change is announced at once, the list's at the refresh.
    server.sendToAll("NOTIFY-TELEMOJI 900:2");
    ASSERT_TRUE(pumpUntil([&] { return !host->events.empty(); }));
    RURevodore::instance().session()->toggleLock();
    ASSERT_TRUE(pumpUntil([&] { return list->state.conference_controls.lock; }));
    conference->rooms->roomChanged(3);
    // No room open: the first change finds a room can be added, the second changes nothing of the state.
    conference->rooms->roomsChanged();
    EXPECT_TRUE(list->state.rooms.add_new_enabled);
    conference->rooms->roomsChanged();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"conference-attendee-change 900", "attendee-list-state-change",
                                                      "room-change 3", "attendee-list-state-change", "rooms-change"}));

    // Hidden: nothing reaches the pages.
    list->show(false);
    takeEvents();
    conference->rooms->roomsChanged();
    server.sendToAll("NOTIFY-TELEMOJI 900:3");
    pumpUntil([] { return false; }, 200ms);
    advance(1000ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(AttendeeListControllerTest, TheRoomsViewAndARoomsDialog) {
    meeting(true, 2);
    conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>());
    std::vector<std::pair<int, std::function<void()>>> dialogs;
    Meeting::Attendee::setRoomDialogPresenter(
        [&](int room, std::function<void()> answered) { dialogs.emplace_back(room, std::move(answered)); });
    list->show(true);
    list->selectPanel(Panel::Rooms);
    const auto& s = list->state;
    // No room open: the invitation page, the live counter, no list.
    EXPECT_EQ(s.rooms.panel_index, AttendeeListController::State::Rooms::Panel::Start);
    EXPECT_TRUE(s.rooms.selected);
    EXPECT_TRUE(s.conference_controls.rooms);
    EXPECT_TRUE(s.title.attendees_counter);
    EXPECT_FALSE(s.rooms.controls_visible);
    EXPECT_FALSE(list->getItems());

    // Rooms opening switch the view to their list.
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 12");
    ASSERT_TRUE(pumpUntil([&] { return s.rooms.on; }));
    EXPECT_EQ(s.rooms.panel_index, AttendeeListController::State::Rooms::Panel::Rooms);
    EXPECT_TRUE(std::dynamic_pointer_cast<Meeting::Attendee::RoomsList>(list->getItems()));
    EXPECT_TRUE(s.search_visible);
    EXPECT_TRUE(s.rooms.controls_visible);
    EXPECT_FALSE(s.title.attendees_counter);
    EXPECT_EQ(s.attendees.total, 3u);
    takeEvents();

    // While a room's dialog is open only its list refreshes.
    list->showRoomDialog(2);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, 2);
    ASSERT_TRUE(list->getRoomAttendeeList());
    EXPECT_EQ(list->getRoomAttendeeList()->getItemCount(), 0u);
    // Changes are told of the records the manager holds, as it does once a row has shown one: held before the
    // notice can arrive, not first read by the wait below.
    ASSERT_TRUE(manager->getConferenceAttendee(SessionId(901)));
    server.attendeeEntersRoom(901, 2);
    // The record changes before its notice reaches the list: wait for both.
    ASSERT_TRUE(pumpUntil([&] {
        return manager->getConferenceAttendee(SessionId(901))->conferenceRoom() == 2 &&
               std::any_of(host->events.begin(), host->events.end(),
                           [](const auto& e) { return e.first == "conference-attendee-change"; });
    }));
    advance(1000ms);
    // The attendee's row at once; the dialog's list, not the panel's, at the refresh.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"conference-attendee-change 901", "room-attendees-change"}));
    EXPECT_EQ(list->getRoomAttendeeList()->getItemCount(), 1u);

    // The answer closes it and the rooms list catches up at the next refresh.
    dialogs[0].second();
    EXPECT_FALSE(list->getRoomAttendeeList());
    advance(1000ms);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"attendee-list-state-change"});
}

}  // namespace
