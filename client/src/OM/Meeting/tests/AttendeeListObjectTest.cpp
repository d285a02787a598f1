/*
 * Checks what scripts see of the attendee list and of a single attendee, mostly by calling methods
 * and reading properties through the kit as a page would. The fixture installs an application
 * around a fake meeting controller and a real screen controller, whose modal box shows the
 * questions that commands ask. No conference runs until a test calls inConference(), so the same
 * fixture covers answers both inside and outside a meeting. The attendee tests build on that
 * fixture and wrap one attendee, which a test may replace at will. Conversion helpers are also
 * called directly with tables of cases.
 */
#include "OM/Meeting/Attendee/AttendeeList.h"

#include "OM/Meeting/Meeting.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/ScreenController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace attendee_list_object_test {

using cvn::uikit::Kit;
using Meeting::Attendee::AttendeeListController;
using sciter::value;
using Panel = AttendeeListController::State::Panel;
using RoomsPanel = AttendeeListController::State::Rooms::Panel;

// Keeps the map's own order, so comparing the result with a list checks the order of the keys as
// well as their presence. A value without map items gives an empty list.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    return keys;
}

// A map with a single key, for filter arguments where the absence of the other keys matters.
value mapOf(const char* key, const value& v) {
    value m = value::make_map();
    m.set_item(key, v);
    return m;
}

// Builds the expected form of a row identifier. A number above 2147483647 does not fit an int and
// is made as a 64-bit integer: 7 becomes a plain int, 4000000000 a wide one.
value idOf(int type, int64_t id) {
    value m = value::make_map();
    m.set_item("type", value(type));
    m.set_item("id", id > 2147483647 ? value::make_int64(id) : value(static_cast<int>(id)));
    return m;
}

// Owns all the parts a test touches, so a test can change the controller, the conference or the
// list directly and then look at the effect through the script objects.
class AttendeeListObjectTest : public ::testing::Test {
protected:
    // The members declared below are already built when this body runs, so the controller and the
    // screen can be used here. The application must be installed before the registry can be asked
    // for it, and the meeting object comes last, once everything around it is in place.
    AttendeeListObjectTest() {
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        Application::registry().app->controllers().screen = screen;
        // This hook is static and stays set after the fixture is gone. The weak pointer keeps it
        // from prolonging the screen's life: a later call locks to null and does not reach a
        // destroyed controller.
        OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
        meeting = new OM::Meeting(controller);
    }
    ~AttendeeListObjectTest() override {
        // The meeting object is let go while the application still stands; members would otherwise
        // be destroyed only after this body, when the application has already been reset.
        meeting = nullptr;
        Application::resetForTesting();
    }
    // Starts the meeting as far as the script objects can tell. The list is attached before the
    // conference is published, so no reader finds a conference without its list.
    void inConference() {
        conference->attendeeList = list;
        controller->conference = conference;
    }
    static value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(o, method, args);
    }
    static value get(som_asset_t* o, const char* property) { return Kit::getProperty(o, property); }
    // No value means no box is open, which differs from an open box with an empty message. Tests
    // rely on this to tell "did not ask" from "asked".
    std::optional<std::string> boxText() const {
        const auto& box = screen->getState().modalBox;
        if (!box) return std::nullopt;
        return box->message;
    }

    // Members are built in this order and destroyed in reverse: the loop exists before everything
    // else and goes last, and the log must precede the controller and the conference, which are
    // constructed with it.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<AttendeeListController> list = std::make_shared<AttendeeListController>(nullptr);
    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    sciter::om::hasset<OM::Meeting> meeting;
};

TEST_F(AttendeeListObjectTest, RowIdentifiersKeepTheLowHalfOfTheirNumber) {
    struct Case {
        Meeting::Attendee::ID id;
        value expected;
    };
    // Only the lower 32 bits of the number survive: 2^32 + 5 comes out as 5, while 4000000000
    // still fits and stays whole. The type is carried over unchanged.
    for (const Case& c : {Case{{0, 7}, idOf(0, 7)}, Case{{1, (1ull << 32) + 5}, idOf(1, 5)},
                          Case{{0, 4000000000ull}, idOf(0, 4000000000ll)}, Case{{4, 0}, idOf(4, 0)}}) {
        SCOPED_TRACE(c.id.id);
        const value v = OM::attendeeIdValue(c.id);
        EXPECT_EQ(keysOf(v), (std::vector<std::string>{"type", "id"}));
        EXPECT_EQ(v, c.expected);
    }
}

// A row number read back from a script is the number it was given: the wide ones above 2^31 included.
TEST_F(AttendeeListObjectTest, RowNumbersComeBackWhole) {
    struct Case {
        value given;
        uint32_t read;
    };
    // Numbers from -2^31 to 2^32 - 1 are taken, negative ones wrapping, so -1 reads as 4294967295
    // and -2147483648 as 2147483648. Anything beyond either end gives 0 and is not wrapped: 2^32 +
    // 5 is 0 here, not 5 as in an identifier. Fractions are cut, 7.9 to 7, and text is not parsed,
    // so "12" is 0.
    for (const Case& c :
         {Case{value(900), 900u}, Case{value::make_int64(3000000000ll), 3000000000u},
          Case{value(3000000000.75), 3000000000u}, Case{value(4294967295.0), 4294967295u}, Case{value(-1), 4294967295u},
          Case{value(-2147483648.0), 2147483648u}, Case{value(4294967296.0), 0u},
          Case{value::make_int64((1ll << 32) + 5), 0u}, Case{value(-2147483649.0), 0u}, Case{value(7.9), 7u},
          Case{value("12"), 0u}, Case{value(), 0u}}) {
        SCOPED_TRACE(c.given.to_json_literal());
        EXPECT_EQ(OM::rowNumberArgument(c.given), c.read);
    }
}

TEST_F(AttendeeListObjectTest, PanelsReadOnlyTheirExactTexts) {
    struct Case {
        value text;
        Panel panel;
        RoomsPanel roomsPanel;
    };
    // Each text goes through both readers, because the two sets of names overlap only in "rooms".
    // The fallbacks differ: an unknown text is None for the list's panel but Start for the rooms
    // panel, so "setup" gives None and Setup.
    for (const Case& c :
         {Case{value("attendees"), Panel::Attendees, RoomsPanel::Start},
          Case{value("qa"), Panel::QA, RoomsPanel::Start}, Case{value("rooms"), Panel::Rooms, RoomsPanel::Rooms},
          Case{value("setup"), Panel::None, RoomsPanel::Setup}, Case{value("QA"), Panel::None, RoomsPanel::Start},
          Case{value("Rooms"), Panel::None, RoomsPanel::Start}, Case{value(2), Panel::None, RoomsPanel::Start},
          Case{value(), Panel::None, RoomsPanel::Start}, Case{value("undefined"), Panel::None, RoomsPanel::Start}}) {
        SCOPED_TRACE(c.text.to_json_literal());
        EXPECT_EQ(OM::panelOf(c.text), c.panel);
        EXPECT_EQ(OM::roomsPanelOf(c.text), c.roomsPanel);
    }
    // Writing is not the mirror of reading for odd values. None is written as undefined and has no
    // name, and the number 3, which has no rooms panel text, is also undefined although reading an
    // unknown text would give Start.
    EXPECT_TRUE(OM::panelValue(Panel::None).is_undefined());
    EXPECT_EQ(OM::panelValue(Panel::QA), value("qa"));
    EXPECT_EQ(OM::roomsPanelValue(RoomsPanel::Start), value("start"));
    EXPECT_TRUE(OM::roomsPanelValue(static_cast<RoomsPanel>(3)).is_undefined());
}

TEST_F(AttendeeListObjectTest, FiltersSetOnlyTheKeysGiven) {
    using Meeting::Attendee::Filter;
    // Builds an expected filter; {} in a position leaves that field without a value, which is not
    // the same as false or 0.
    auto filter = [](std::optional<std::string> name, std::optional<int32_t> reaction, std::optional<bool> all,
                     std::optional<bool> inRoom) {
        Filter f;
        f.name = std::move(name);
        f.reaction = reaction;
        f.all = all;
        f.in_room = inRoom;
        return f;
    };
    struct Case {
        const char* name;
        value script;
        Filter expected;
    };
    // A key with null or undefined counts as not given. A key with a value of the wrong kind still
    // counts as given and is read as a number: the reaction "like" sets 0, and "yes" for all sets
    // false.
    const Case cases[] = {
        {"empty", value::make_map(), Filter{}},
        {"not a map", value("x"), Filter{}},
        {"null name", mapOf("name", value::null()), Filter{}},
        {"name", mapOf("name", value("Ann")), filter("Ann", {}, {}, {})},
        {"reaction", mapOf("reaction", value(6)), filter({}, 6, {}, {})},
        {"text reaction", mapOf("reaction", value("like")), filter({}, 0, {}, {})},
        {"all 1", mapOf("all", value(1)), filter({}, {}, true, {})},
        {"all true", mapOf("all", value(true)), filter({}, {}, true, {})},
        {"all 0", mapOf("all", value(0)), filter({}, {}, false, {})},
        {"all text", mapOf("all", value("yes")), filter({}, {}, false, {})},
        {"in_room", mapOf("in_room", value(1)), filter({}, {}, {}, true)},
        {"undefined in_room", mapOf("in_room", value()), Filter{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Filter f = OM::filterOf(c.script);
        EXPECT_EQ(f.name, c.expected.name);
        EXPECT_EQ(f.reaction, c.expected.reaction);
        EXPECT_EQ(f.all, c.expected.all);
        EXPECT_EQ(f.in_room, c.expected.in_room);
    }
}

TEST_F(AttendeeListObjectTest, StateCarriesThePublishedFieldsInOrder) {
    list->state.panel = Panel::None;
    // A number without a panel name, to show that the state answers undefined and does not fail.
    list->state.rooms.panel_index = static_cast<RoomsPanel>(7);
    list->state.title.count = 12;
    const value state = OM::listStateValue(list->state);
    // A panel of None still leaves its "panel" key in the map; only the value is undefined. A new
    // field in the state has to be added to this list at its own position.
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"conference_controls", "filter", "qa_controls_visible", "invite_button_visible",
                                        "reactions_filter_visible", "panel", "before_hide_panel", "search_visible",
                                        "active_speakers_switch_visible", "lobby_progress_visible", "qa_switch_visible",
                                        "rooms_label_visible", "attendees", "qa", "title", "rooms"}));
    EXPECT_TRUE(state.get_item("panel").is_undefined());
    EXPECT_TRUE(state.get_item("rooms").get_item("panel_index").is_undefined());
    EXPECT_EQ(keysOf(state.get_item("rooms")),
              (std::vector<std::string>{"panel_index", "on", "selected", "controls_visible", "add_new_enabled",
                                        "timer_dialog", "add_attendee_popup_started", "add_attendee_popup_room"}));
    // Nothing in this test sets a room for the timer dialog, so this is the value a fresh state
    // publishes.
    EXPECT_EQ(state.get_item("rooms").get_item("timer_dialog").get_item("room_number"), value(-1));
    EXPECT_EQ(state.get_item("title").get_item("count"), value(12));
    EXPECT_EQ(keysOf(state.get_item("conference_controls")),
              (std::vector<std::string>{"visible", "muted", "mute", "qa", "hold", "lock", "rooms"}));
}

TEST_F(AttendeeListObjectTest, OneListObjectPerMeetingAndANewOneAfterItEnds) {
    // Outside a conference the property is null, not undefined.
    EXPECT_TRUE(get(meeting.ptr(), "attendeeList").is_null());
    inConference();
    const value first = get(meeting.ptr(), "attendeeList");
    ASSERT_TRUE(first.is_asset());
    // Repeated reads must return the same object, so a page may compare or keep it.
    EXPECT_EQ(get(meeting.ptr(), "attendeeList").get_asset(), first.get_asset());
    // The conference is still set at this point, so it is the end notice alone that makes the
    // meeting drop its object. The value in first keeps the old one alive, so the new one cannot
    // turn up at the same address.
    meeting->onMeetingEnded();
    const value second = get(meeting.ptr(), "attendeeList");
    ASSERT_TRUE(second.is_asset());
    EXPECT_NE(second.get_asset(), first.get_asset());
}

TEST_F(AttendeeListObjectTest, CommandsReachTheControllerAndTheRunningConferenceOnly) {
    inConference();
    auto* object = get(meeting.ptr(), "attendeeList").get_asset();
    ASSERT_NE(object, nullptr);
    // The argument is a flag: 1 opens the attendees panel. Further down the text "yes" reads as
    // false and closes it again.
    call(object, "show", {value(1)});
    EXPECT_EQ(list->state.panel, Panel::Attendees);
    call(object, "setFilter", {mapOf("name", value("Bo"))});
    EXPECT_EQ(call(object, "getState").get_item("filter").get_item("name"), value("Bo"));
    // Capitals do not match a panel name, so the start panel is chosen.
    call(object, "selectRoomsPanel", {value("ROOMS")});
    EXPECT_EQ(list->state.rooms.panel_index, RoomsPanel::Start);
    for (const char* command : {"toggleLock", "toggleHold", "toggleQA", "qaTalkNext", "qaClearQueue"})
        EXPECT_TRUE(call(object, command).is_undefined());
    // The fake conference records each command it gets, so this checks that all five arrived, once
    // each and in the order called.
    EXPECT_EQ(conference->commands,
              (std::vector<std::string>{"toggleLock", "toggleHold", "toggleQA", "qaTalkNext", "qaClearQueue"}));
    call(object, "show", {value("yes")});
    EXPECT_EQ(list->state.panel, Panel::None);

    // A page that keeps the object past the meeting's end changes nothing and reads empty answers.
    controller->conference = nullptr;
    // Emptied so that the check below can only fail through a command sent after the conference
    // has gone.
    conference->commands.clear();
    EXPECT_TRUE(call(object, "toggleQA").is_undefined());
    EXPECT_TRUE(conference->commands.empty());
    // The answers keep their usual shape without a conference, seven zeros here and a full map for
    // the batch below, so a page can read them without testing for undefined first.
    EXPECT_EQ(call(object, "getReactionsStat"),
              value::make_array({value(0), value(0), value(0), value(0), value(0), value(0), value(0)}));
    const value batch = call(object, "getAdmitRejectBatch");
    EXPECT_EQ(keysOf(batch), (std::vector<std::string>{"progress", "complete", "total", "admit"}));
    EXPECT_EQ(batch.get_item("progress"), value(false));
    EXPECT_EQ(batch.get_item("total"), value(0));
    EXPECT_TRUE(call(object, "cancelAdmitRejectBatch").is_undefined());
}

TEST_F(AttendeeListObjectTest, WithoutRowsTheListsAnswerEmpty) {
    // Built straight on the list controller, with no conference set, so the answers come from a
    // list that has no rows.
    sciter::om::hasset<OM::AttendeeList> object(new OM::AttendeeList(list));
    EXPECT_EQ(call(object.ptr(), "totalItems"), value(0));
    EXPECT_TRUE(call(object.ptr(), "itemAt", {value(0)}).is_undefined());
    EXPECT_EQ(call(object.ptr(), "getRows", {value(0), value(10)}).get_item("rows"), value::make_array());
    // An identifier that is not in the list and an undefined argument both give 0, so the answer
    // alone does not show that a row was found.
    EXPECT_EQ(call(object.ptr(), "indexOf", {idOf(0, 5)}), value(0));
    EXPECT_EQ(call(object.ptr(), "indexOf", {value()}), value(0));
    for (const char* getter :
         {"getConferenceAttendee", "getLobbyHeader", "getPSTNDialoutStub", "getTeamChatDialoutStub", "getRoom"})
        EXPECT_TRUE(call(object.ptr(), getter, {value(1)}).is_undefined()) << getter;
    EXPECT_TRUE(call(object.ptr(), "getSelfConferenceAttendee").is_undefined());

    const value rooms = call(object.ptr(), "getRoomAttendeeList");
    ASSERT_TRUE(rooms.is_asset());
    EXPECT_EQ(call(rooms.get_asset(), "totalItems"), value(0));
    // The two lists differ for a missing row: the main list answers undefined, this one an
    // identifier of type 0 and number 0.
    EXPECT_EQ(call(rooms.get_asset(), "itemAt", {value(0)}), idOf(0, 0));
    EXPECT_EQ(call(rooms.get_asset(), "getRows", {value(0), value(10)}).get_item("rows"), value::make_array());
    EXPECT_TRUE(call(rooms.get_asset(), "setFilter", {mapOf("in_room", value(1))}).is_undefined());
    EXPECT_TRUE(call(rooms.get_asset(), "getConferenceAttendee", {value(3)}).is_undefined());
}

// --- one attendee ---------------------------------------------------------------------------------------------

// Another attendee with the roles and media given.
std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendeeWith(rz::types::CallRole role,
                                                                    rz::types::CallRole extraRole,
                                                                    uint32_t mediaFlags = 0, bool muted = false) {
    rz::meeting::MeetingAttendeeData record;
    record.alive = true;
    // Above 2147483647 on purpose, so each attendee made here has an identifier that needs the
    // wide integer form. All of them share this one number.
    record.sessionId = rz::types::SessionId(4000000000u);
    record.name = "Ann";
    record.role = role;
    record.extraRole = extraRole;
    record.mediaFlags = mediaFlags;
    record.muted = muted;
    return std::make_shared<Meeting::Attendee::ConferenceAttendee>(record);
}

// Answers every load as started; only its stock pictures matter here.
class StockPictures final : public RemoteFile::IRemoteFileContainer {
public:
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return true; }
};

class ConferenceAttendeeObjectTest : public AttendeeListObjectTest {
protected:
    // Makes the script object on first use and again whenever a test has assigned another attendee
    // to ann, so a test only has to replace ann and ask again. The bare pointer is owned by
    // m_object and holds until the next replacement.
    som_asset_t* object() {
        if (!m_object || m_objectOf != ann) {
            m_object = new OM::ConferenceAttendee(ann);
            m_objectOf = ann;
        }
        return m_object.ptr();
    }

    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> ann =
        attendeeWith(rz::types::CallRole::Speaker, rz::types::CallRole::Speaker);

private:
    sciter::om::hasset<OM::ConferenceAttendee> m_object;
    // Remembers which attendee the object was made for. Being a shared pointer, it also adds one
    // to the attendee's use count.
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> m_objectOf;
};

TEST_F(ConferenceAttendeeObjectTest, PropertiesReadTheAttendee) {
    EXPECT_EQ(get(object(), "objectId"), value("4000000000"));
    EXPECT_EQ(get(object(), "id"), idOf(0, 4000000000ll));
    EXPECT_TRUE(get(object(), "reaction").is_undefined());
    ann->setReaction(rz::types::ReactionType::Agree);
    EXPECT_EQ(get(object(), "reaction"), value("agree"));
    // A reaction number without a name reads as undefined, the same as no reaction at all.
    ann->setReaction(static_cast<rz::types::ReactionType>(9));
    EXPECT_TRUE(get(object(), "reaction").is_undefined());

    // The host mark reads the role; the extra-role marks read the extra role.
    struct Case {
        rz::types::CallRole role, extraRole;
        bool host, participant, hostExtra, coHost, panelist;
    };
    using R = rz::types::CallRole;
    // The first case sets the two roles apart: role Moderator makes isHost true while the extra
    // role CoHost leaves isHostExtraRole false. The third reverses it, with an extra role of
    // Moderator and isHost false.
    for (const Case& c : {Case{R::Moderator, R::CoHost, true, false, false, true, false},
                          Case{R::Speaker, R::Speaker, false, true, false, false, false},
                          Case{R::Speaker, R::Moderator, false, false, true, false, false},
                          Case{R::Speaker, R::Panelist, false, false, false, false, true}}) {
        SCOPED_TRACE(static_cast<int>(c.extraRole));
        ann = attendeeWith(c.role, c.extraRole);
        EXPECT_EQ(get(object(), "isHost"), value(c.host));
        EXPECT_EQ(get(object(), "isParticipantExtraRole"), value(c.participant));
        EXPECT_EQ(get(object(), "isHostExtraRole"), value(c.hostExtra));
        EXPECT_EQ(get(object(), "isCoHostExtraRole"), value(c.coHost));
        EXPECT_EQ(get(object(), "isPanelistExtraRole"), value(c.panelist));
    }
    // A volume to show needs a voice line that is not muted.
    struct Speaker {
        uint32_t media;
        bool muted, control;
    };
    // All four combinations of voice line and mute are tried. Only audio without mute gives the
    // control, and muted reports its own flag whether or not there is a voice line.
    for (const Speaker& c :
         {Speaker{0, false, false}, Speaker{0, true, false}, Speaker{rz::types::MEDIA_AUDIO, false, true},
          Speaker{rz::types::MEDIA_AUDIO, true, false}}) {
        ann = attendeeWith(R::Speaker, R::Speaker, c.media, c.muted);
        EXPECT_EQ(get(object(), "hasSpeakerControl"), value(c.control));
        EXPECT_EQ(get(object(), "muted"), value(c.muted));
    }
    EXPECT_EQ(get(object(), "isSelf"), value(false));
}

TEST_F(ConferenceAttendeeObjectTest, PermissionsOutsideAConferenceAllowNothing) {
    const value p = get(object(), "permissions");
    const std::vector<std::string> keys{"chat",
                                        "drop",
                                        "mute",
                                        "hold",
                                        "lock",
                                        "set_extra_role",
                                        "request_control",
                                        "allow_control",
                                        "stop_control",
                                        "pick_question",
                                        "remove_question",
                                        "set_custom_name",
                                        "set_subconference",
                                        "lobby_admit_deny"};
    EXPECT_EQ(keysOf(p), keys);
    for (const auto& key : keys) EXPECT_EQ(p.get_item(key), value(false)) << key;
    // Each read builds a new map, so a script that changes the one it got does not affect the next
    // read. The first is still held in p, so the two addresses can be compared.
    EXPECT_NE(get(object(), "permissions").map_items(), p.map_items());

    Meeting::Attendee::Permissions withPresenter;
    withPresenter.drop = true;
    // This permission is optional and its key is missing from the list above when it is not set.
    // Once set it takes index 6, right after set_extra_role, and moves request_control to 7.
    withPresenter.make_presenter = Meeting::Attendee::Permissions::MakePresenter{"cancel", ""};
    const value q = OM::permissionsValue(withPresenter);
    EXPECT_EQ(keysOf(q).at(6), "make_presenter");
    EXPECT_EQ(keysOf(q.get_item("make_presenter")), (std::vector<std::string>{"context", "context_rooms"}));
    EXPECT_EQ(q.get_item("make_presenter").get_item("context_rooms"), value(""));
    EXPECT_EQ(q.get_item("drop"), value(true));
}

TEST_F(ConferenceAttendeeObjectTest, DroppingWaitsForAYesAndKeepsTheAttendeeUntilAnswered) {
    for (const char* answer : {"no", "", "Yes", "yes"}) {
        SCOPED_TRACE(answer);
        EXPECT_TRUE(call(object(), "drop").is_undefined());
        EXPECT_EQ(boxText(), "Are you sure you want to remove this attendee from the meeting?");
        // Counted while the box is open, so the figure includes the reference held by the pending
        // question. Every answer, whether a yes or not, must close the box and give back exactly
        // that one.
        const long held = ann.use_count();
        screen->modalBoxResponse(answer, false);
        EXPECT_FALSE(boxText());
        // The box's answer releases its hold on the attendee.
        EXPECT_EQ(ann.use_count(), held - 1);
    }
}

TEST_F(ConferenceAttendeeObjectTest, RoleChangesAskWithTheRoleNamesUnlessNothingChanges) {
    struct Case {
        rz::types::CallRole current;
        int asked;
        std::optional<std::string> text;
    };
    // Asking for the extra role already held opens no box, as with 129 for a co-host. Otherwise
    // the text names the current role and then the one asked for, and a role without a wording
    // leaves its place blank, as Moderator and 77 show.
    const Case cases[] = {
        {rz::types::CallRole::CoHost, 129, std::nullopt},
        {rz::types::CallRole::Speaker, 130, "Are you sure you want to make the participant a panelist?"},
        {rz::types::CallRole::Panelist, 129, "Are you sure you want to make the panelist a co-host?"},
        {rz::types::CallRole::Moderator, 2, "Are you sure you want to make the  a participant?"},
        {rz::types::CallRole::Speaker, 77, "Are you sure you want to make the participant a ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ann = attendeeWith(rz::types::CallRole::Speaker, c.current);
        call(object(), "setExtraRole", {value(c.asked)});
        EXPECT_EQ(boxText(), c.text);
        // An open box has to be answered before the next case, or its text would still be there
        // when that case reads the box. Answering no must also leave the extra role as it was,
        // which the next check confirms.
        if (boxText()) screen->modalBoxResponse("no", false);
        EXPECT_EQ(ann->getExtraRole(), c.current);
    }
    // A text argument reads as 0: a role nobody has, so the box asks.
    call(object(), "setExtraRole", {value("panelist")});
    // The attendee is still the one from the last case, with the extra role Speaker, hence
    // "participant" as the current role.
    EXPECT_EQ(boxText(), "Are you sure you want to make the participant a ?");
}

TEST_F(ConferenceAttendeeObjectTest, AvatarsAreNewObjectsReadingTheFileAtEachRead) {
    // Both values stay held during the comparison, so different addresses do mean two objects.
    // Their properties must agree all the same, as both read the same attendee.
    const value a = get(object(), "avatar");
    const value b = get(object(), "avatar");
    ASSERT_TRUE(a.is_asset() && b.is_asset());
    EXPECT_NE(a.get_asset(), b.get_asset());
    for (const char* property : {"status", "progress", "path", "show_heart_badge"})
        EXPECT_EQ(get(a.get_asset(), property), get(b.get_asset(), property)) << property;

    auto file = std::make_shared<RemoteFile::AvatarFile>(std::string("/tmp/a.png"));
    // The same fetch object is read again after each change of state, which shows that it asks the
    // file every time and stores no answer. The path stays hidden until the file is ready, even
    // though the file was created with one.
    file->state = RemoteFile::AvatarFile::loading;
    file->setShowHeartBadge(true);
    sciter::om::hasset<OM::FetchResult> fetch(new OM::FetchResult(file));
    EXPECT_EQ(get(fetch.ptr(), "status"), value("pending"));
    EXPECT_EQ(get(fetch.ptr(), "path"), value(""));
    EXPECT_EQ(get(fetch.ptr(), "progress"), value(0));
    EXPECT_EQ(get(fetch.ptr(), "show_heart_badge"), value(true));
    file->state = RemoteFile::AvatarFile::ready;
    EXPECT_EQ(get(fetch.ptr(), "status"), value("ready"));
    EXPECT_EQ(get(fetch.ptr(), "path"), value("/tmp/a.png"));
    file->state = RemoteFile::AvatarFile::missing;
    EXPECT_EQ(get(fetch.ptr(), "status"), value("missing"));
}

TEST_F(ConferenceAttendeeObjectTest, WithoutAFileTheDefaultPictureOrAMissingOne) {
    StockPictures container;
    // The container is registered by bare pointer and lives on this test's stack, so it has to be
    // taken out again before the test returns.
    RemoteFile::setContainer(&container);
    sciter::om::hasset<OM::FetchResult> stock(new OM::FetchResult(nullptr));
    EXPECT_EQ(get(stock.ptr(), "status"), value("ready"));
    EXPECT_EQ(get(stock.ptr(), "path"), value("avatar:default"));
    // Serves two ends: it unregisters the local container and sets up the second case, where
    // neither a file nor a container exists and the status is missing. The checks above are
    // EXPECT, not ASSERT, so a failure there does not skip this line.
    RemoteFile::setContainer(nullptr);
    sciter::om::hasset<OM::FetchResult> none(new OM::FetchResult(nullptr));
    EXPECT_EQ(get(none.ptr(), "status"), value("missing"));
    EXPECT_EQ(get(none.ptr(), "path"), value(""));
}

}  // namespace attendee_list_object_test
