/*
 * Runs the script-facing attendee list against a host's call held at a fake conference server in
 * the same process. The fixture joins the call, adds two guests, waits until the attendee model
 * and the speaker ordering both know them, and only then builds the list controller and the
 * meeting object whose attendeeList is under test. The tests call that object by method name, as a
 * page would, and compare the answers with the native attendees or with the text lines the server
 * received. Since the model and the server follow asynchronously, results are awaited with
 * pumpUntil, and a line count taken before an action separates its lines from earlier ones.
 */
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Attendee/LobbyHeader.h"

#include "OM/Meeting/Meeting.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Screen/ScreenController.h"

#include "RealSessionFixture.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"

#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace attendee_list_session_test {

using cvn::uikit::Kit;
using sciter::value;
using Bridge = cvn::testing::FakeConferenceServer;
using namespace std::chrono_literals;

// The list objects over the real attendee model of a host's call at the fake bridge.
class AttendeeListSessionTest : public cvn::testing::RealSessionTest {
protected:
    // The order matters. The screen is registered and the call joined before the attendee manager
    // starts. The guests are known to the manager before the list controller is built over it, and
    // the controller is set on the conference before the meeting object is asked for its
    // attendeeList.
    void SetUp() override {
        RealSessionTest::SetUp();
        Application::registry().app->controllers().screen = screen;
        // The hook is a static that can outlive a test, so it holds the screen weakly and locks it
        // at each call. A shared pointer here would keep one test's screen alive into the next.
        OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        // With these two guests the manager must count 3 attendees, because the local user is
        // counted too. The list itself shows only 2 rows.
        server.addAttendee({900, "Guest 900"});
        server.addAttendee({901, "Guest 901"});
        // A host's list follows the speaker ordering, which learns of a join after the store counts it.
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == 3 && speakersSeen(); }));
        list = std::make_shared<Meeting::Attendee::AttendeeListController>(manager);
        conference->attendeeList = list;
        meeting = new OM::Meeting(controller);
        object = Kit::getProperty(meeting.ptr(), "attendeeList");
        ASSERT_TRUE(object.is_asset());
        // The list is shown through the script method, so its row refresh runs for all the tests.
        // TearDown hides it again through the controller.
        call("show", {value(1)});
    }
    // Releases from the outside in: the script value, then the meeting object, then the
    // controller, which is hidden before its last references go. The beat comes before the base
    // class takes the session down. The check on list covers a SetUp that stopped at a failed
    // assertion, since gtest runs TearDown then as well.
    void TearDown() override {
        object = value();
        meeting = nullptr;
        if (list) list->show(false);
        conference->attendeeList.reset();
        list.reset();
        beat();
        RealSessionTest::TearDown();
    }
    // True once both guest ids appear in the speaker ordering. Without a speaker manager there is
    // no ordering to wait for, so the answer is true at once and the wait rests on the attendee
    // count alone.
    bool speakersSeen() const {
        const auto& speakers = manager->getActiveSpeakerManager();
        if (!speakers) return true;
        const auto seen = speakers->getOrderedCollection();
        for (const uint32_t id : {900u, 901u})
            if (std::none_of(seen.begin(), seen.end(), [&](const auto& a) { return a.getId().value() == id; }))
                return false;
        return true;
    }
    // Calls go through the toolkit by method name with script values, so argument conversion is
    // tested along with the list. Arguments left out reach the method as an empty vector.
    value call(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(object.get_asset(), method, args);
    }
    // The panel's rows once its refresh has shown `count` of them.
    bool rowsShown(uint32_t count) {
        // Each poll moves the test clock on by a second, so a refresh that waits on a timer falls
        // due while polling. An answer that is not an integer counts as not yet shown.
        return pumpUntil([&] {
            advance(1000ms);
            int32_t n = 0;
            return call("totalItems").get_int(&n) && n == static_cast<int32_t>(count);
        });
    }
    // The client lines sent since `from` that name the session id.
    std::vector<std::string> linesNaming(size_t from, uint32_t id) const {
        // Finds the id's digits anywhere in a line, so 900 would also match inside 19001. Callers
        // pass the line count taken before their action as `from`, which keeps the lines of
        // joining and earlier steps out.
        std::vector<std::string> out;
        const auto lines = server.clientLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(std::to_string(id)) != std::string::npos) out.push_back(lines[i]);
        return out;
    }

    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<Meeting::Attendee::AttendeeListController> list;
    sciter::om::hasset<OM::Meeting> meeting;
    value object;
};

TEST_F(AttendeeListSessionTest, RowsWalkedByIndexNameTheirAttendees) {
    // The guests; the local user has no row of its own.
    ASSERT_TRUE(rowsShown(2)) << call("totalItems").to_json_literal();
    // The names are collected and counted after the loop rather than compared row by row, so the
    // test does not depend on which guest comes first.
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        // A row is reached in two steps: itemAt turns an index into a map of type and id, and that
        // id then fetches the attendee object. The object's objectId is the same number as text,
        // for example 900 and "900".
        const value id = call("itemAt", {value(i)});
        ASSERT_TRUE(id.is_map()) << i;
        EXPECT_EQ(id.get_item("type"), value(0));
        int32_t session = 0;
        ASSERT_TRUE(id.get_item("id").get_int(&session));
        const value attendee = call("getConferenceAttendee", {value(session)});
        ASSERT_TRUE(attendee.is_asset());
        EXPECT_EQ(Kit::getProperty(attendee.get_asset(), "objectId"), value(std::to_string(session)));
        std::string name;
        sciter::getter(Kit::getProperty(attendee.get_asset(), "primaryIdentifier"), &name);
        names.push_back(name);
        // Each request is a new object over the same attendee.
        EXPECT_NE(call("getConferenceAttendee", {value(session)}).get_asset(), attendee.get_asset());
    }
    // Index 2 is one past the last of the two rows and yields undefined rather than an error. The
    // unknown session id at the end is answered in the same way.
    EXPECT_TRUE(call("itemAt", {value(2)}).is_undefined());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Guest 900"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Guest 901"), 1);
    const value self = call("getSelfConferenceAttendee");
    ASSERT_TRUE(self.is_asset());
    EXPECT_EQ(Kit::getProperty(self.get_asset(), "isSelf"), value(true));
    EXPECT_TRUE(call("getConferenceAttendee", {value(12345)}).is_undefined());
}

// A window of rows in one call: each row's identifier as `itemAt` gives it and its attendee's values, listed under
// the names of the attendee object's properties, read anew at each call.
TEST_F(AttendeeListSessionTest, AWindowOfRowsCarriesWhatItsAttendeeObjectsRead) {
    ASSERT_TRUE(rowsShown(2)) << call("totalItems").to_json_literal();
    struct Case {
        int first, count;
        std::vector<int> rows;
    };
    // A window is clipped at the end of the list: from 0 with a count of 5 gives rows 0 and 1. A
    // start at the end, a count of zero and a negative start each give no rows; {-1, 2} is not
    // shifted to begin at row 0.
    for (const Case& c :
         {Case{0, 5, {0, 1}}, Case{1, 1, {1}}, Case{0, 1, {0}}, Case{2, 1, {}}, Case{0, 0, {}}, Case{-1, 2, {}}}) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        const value answer = call("getRows", {value(c.first), value(c.count)});
        const value keys = answer.get_item("keys");
        const value rows = answer.get_item("rows");
        ASSERT_TRUE(keys.is_array());
        ASSERT_TRUE(rows.is_array());
        ASSERT_EQ(rows.length(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const value row = rows.get_item(i);
            // The single-row calls serve as the reference. The window must agree with itemAt on
            // type and id, and with the attendee object on each value, so a change to one path
            // without the other fails here.
            const value id = call("itemAt", {value(c.rows[i])});
            EXPECT_EQ(row.get_item("type"), id.get_item("type"));
            EXPECT_EQ(row.get_item("id"), id.get_item("id"));
            const value values = row.get_item("values");
            ASSERT_TRUE(values.is_array());
            // Values are matched to keys by position alone, so both arrays must have the same
            // length before any index is used.
            ASSERT_EQ(values.length(), keys.length());
            const value attendee = call("getConferenceAttendee", {id.get_item("id")});
            ASSERT_TRUE(attendee.is_asset());
            // Every property a row draws, under its own name; the identifier and permissions stay the object's.
            std::vector<std::string> names;
            for (size_t k = 0; k < keys.length(); ++k) {
                std::string key;
                sciter::getter(keys.get_item(k), &key);
                SCOPED_TRACE(key);
                names.push_back(key);
                const value v = values.get_item(k);
                const value read = Kit::getProperty(attendee.get_asset(), key.c_str());
                // The avatar property is an object of its own, whereas a row carries its contents
                // as a plain map. The two cannot be compared as wholes, so four fields are
                // compared one by one.
                if (key == "avatar") {
                    for (const char* field : {"status", "progress", "path", "show_heart_badge"})
                        EXPECT_EQ(v.get_item(field), Kit::getProperty(read.get_asset(), field)) << field;
                } else if (read.is_undefined()) {
                    // A property that reads as undefined is carried in the row as null, so its
                    // slot stays filled and the later values keep their positions.
                    EXPECT_TRUE(v.is_null());
                } else {
                    EXPECT_EQ(v, read);
                }
            }
            // Sorting brings equal names together, so adjacent_find detects a key listed twice.
            std::sort(names.begin(), names.end());
            EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end());
            EXPECT_EQ(
                std::count(names.begin(), names.end(), "id") + std::count(names.begin(), names.end(), "permissions"),
                0);
            // The exact count means that a column added to or taken from the rows must be changed
            // here too.
            EXPECT_EQ(names.size(), 24u);
        }
    }
    // The values follow the attendee from one call to the next.
    const auto guest = manager->getConferenceAttendee(rz::types::SessionId(900));
    ASSERT_TRUE(guest);
    // Mute is set on the native attendee, not through the list, so the second getRows answer shows
    // the new value only if the row is read from the model at that moment.
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        guest->setMute(rz::types::MutePolicy::None, rz::types::MutePolicy::None, rz::types::MutePolicy::None, muted);
        const value answer = call("getRows", {value(0), value(2)});
        const value keys = answer.get_item("keys");
        // Both positions start at keys.length(), which means not found. The ASSERT_LT checks below
        // stop the test before such an index is used.
        size_t objectId = keys.length(), mutedAt = keys.length();
        for (size_t k = 0; k < keys.length(); ++k) {
            if (keys.get_item(k) == value("objectId")) objectId = k;
            if (keys.get_item(k) == value("muted")) mutedAt = k;
        }
        ASSERT_LT(objectId, keys.length());
        ASSERT_LT(mutedAt, keys.length());
        const value rows = answer.get_item("rows");
        int seen = 0;
        for (size_t i = 0; i < rows.length(); ++i) {
            const value values = rows.get_item(i).get_item("values");
            if (values.get_item(objectId) != value("900")) continue;
            ++seen;
            EXPECT_EQ(values.get_item(mutedAt), value(muted));
        }
        // Exactly one row must have matched. Without this check the loop would pass even if no row
        // belonged to guest 900.
        EXPECT_EQ(seen, 1);
    }
}

// Asked with the serial of what its list holds, a window hands again only the values that changed; any other serial
// starts afresh, every value handed again.
TEST_F(AttendeeListSessionTest, AWindowHandsAgainOnlyTheValuesThatChanged) {
    ASSERT_TRUE(rowsShown(2)) << call("totalItems").to_json_literal();
    const auto guest = manager->getConferenceAttendee(rz::types::SessionId(900));
    ASSERT_TRUE(guest);
    // Per row of the answer: "values", "held" or "" (neither), by session id.
    const auto kinds = [](const value& answer) {
        // Reduces an answer to one word per row. A row with both values and the held mark, or with
        // neither, becomes "" and so fails any comparison that expects "values" or "held".
        std::map<int32_t, std::string> out;
        const value rows = answer.get_item("rows");
        for (size_t i = 0; i < rows.length(); ++i) {
            const value row = rows.get_item(i);
            int32_t id = 0;
            row.get_item("id").get_int(&id);
            const bool values = row.get_item("values").is_array(), held = row.get_item("held") == value(true);
            out[id] = values && !held ? "values" : held && !values ? "held" : "";
        }
        return out;
    };
    using Kinds = std::map<int32_t, std::string>;
    const value first = call("getRows", {value(0), value(2)});
    EXPECT_EQ(first.get_item("total"), value(2));
    const value serial = first.get_item("serial");
    ASSERT_TRUE(serial.is_int());
    EXPECT_EQ(kinds(first), (Kinds{{900, "values"}, {901, "values"}}));
    // The third argument is the serial from the previous answer. Nothing has changed since then,
    // so the serial stays and both rows come back as held, without values.
    const value again = call("getRows", {value(0), value(2), serial});
    EXPECT_EQ(again.get_item("serial"), serial);
    EXPECT_EQ(again.get_item("total"), value(2));
    EXPECT_EQ(kinds(again), (Kinds{{900, "held"}, {901, "held"}}));
    // One window's rows are held for the next: the second row alone, then both.
    EXPECT_EQ(kinds(call("getRows", {value(1), value(1), serial})).size(), 1u);
    // The mute state is flipped whatever it was, which guarantees a change in guest 900 only. Row
    // 901 must still be held, although the window asked just before covered a single row.
    guest->setMute(rz::types::MutePolicy::None, rz::types::MutePolicy::None, rz::types::MutePolicy::None,
                   !guest->isMuted());
    const value changed = call("getRows", {value(0), value(2), serial});
    EXPECT_EQ(changed.get_item("serial"), serial);
    EXPECT_EQ(kinds(changed), (Kinds{{900, "values"}, {901, "held"}}));
    // The changed values count as held once they have been handed over, so the same question asked
    // again returns no values.
    EXPECT_EQ(kinds(call("getRows", {value(0), value(2), serial})), (Kinds{{900, "held"}, {901, "held"}}));
    // Another serial, none, or one of another kind: everything afresh, under a new serial.
    int32_t held = 0;
    ASSERT_TRUE(serial.get_int(&held));
    value last = serial;
    // Only an integer equal to the current serial continues the list. The serial plus 0.5 must not
    // be cut down to a match, and undefined, the text "1" and a different integer each start
    // afresh as well.
    for (const value& known : {value(held + 7), value(), value("1"), value(double(held) + 0.5)}) {
        SCOPED_TRACE(known.to_json_literal());
        const value fresh = call("getRows", {value(0), value(2), known});
        EXPECT_EQ(kinds(fresh), (Kinds{{900, "values"}, {901, "values"}}));
        EXPECT_NE(fresh.get_item("serial"), last);
        // Each round is compared with the serial of the round before, and the last one then serves
        // as the known serial for the window past the end.
        last = fresh.get_item("serial");
    }
    // Past the end: no rows, and still the list's length.
    const value past = call("getRows", {value(5), value(2), last});
    EXPECT_EQ(past.get_item("rows"), value::make_array());
    EXPECT_EQ(past.get_item("total"), value(2));
}

TEST_F(AttendeeListSessionTest, DropAndRoleChangesSendTheirLinesOnlyAfterYes) {
    const value guest = call("getConferenceAttendee", {value(900)});
    ASSERT_TRUE(guest.is_asset());
    struct Case {
        const char* method;
        std::vector<value> args;
    };
    for (const Case& c : {Case{"setExtraRole", {value(130)}}, Case{"drop", {}}}) {
        SCOPED_TRACE(c.method);
        // One mark serves both halves of a case: the "no" half must add no line naming the guest,
        // so whatever is found after "yes" comes from the second request.
        const size_t before = server.clientLines().size();
        Kit::callMethod(guest.get_asset(), c.method, c.args);
        ASSERT_TRUE(screen->getState().modalBox.has_value());
        screen->modalBoxResponse("no", false);
        // A line sent anyway would reach the bridge well within this.
        EXPECT_FALSE(pumpUntil([&] { return !linesNaming(before, 900).empty(); }, 300ms));

        // Answering "no" ended the first request, so the method is called again and must open a
        // new modal box before "yes" is given.
        Kit::callMethod(guest.get_asset(), c.method, c.args);
        ASSERT_TRUE(screen->getState().modalBox.has_value());
        screen->modalBoxResponse("yes", false);
        EXPECT_TRUE(pumpUntil([&] { return !linesNaming(before, 900).empty(); }));
    }
}

// Taking a question away: the floor when the attendee has it, otherwise the raised question.
TEST_F(AttendeeListSessionTest, RemovingAQuestionTakesTheFloorOrWithdrawsTheRequest) {
    const value guest = call("getConferenceAttendee", {value(900)});
    ASSERT_TRUE(guest.is_asset());
    const auto native = manager->getConferenceAttendee(rz::types::SessionId(900));
    ASSERT_TRUE(native);
    // Each case supplies a step that creates the question, a check that the native attendee has
    // it, and the keyword that the line taking it away must begin with.
    struct Case {
        const char* what;
        std::function<void()> give;
        std::function<bool()> given;
        const char* keyword;
    };
    const Case cases[] = {
        {"the floor", [&] { Kit::callMethod(guest.get_asset(), "pickQuestion", {}); },
         [&] { return native->hasQATalk(); }, "QA-TALK "},
        {"a raised question", [&] { native->actionQARequest(true); }, [&] { return native->hasQARequest(); },
         "QA-REQUEST "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.give();
        // The question must have arrived in the model before the lines are counted. Otherwise the
        // line that created it could be mistaken for one sent by removeQuestion.
        ASSERT_TRUE(pumpUntil(c.given));
        const size_t before = server.clientLines().size();
        Kit::callMethod(guest.get_asset(), "removeQuestion", {});
        ASSERT_TRUE(pumpUntil([&] { return !c.given(); }));
        const auto sent = linesNaming(before, 900);
        ASSERT_EQ(sent.size(), 1u) << testing::PrintToString(sent);
        // rfind with position 0 succeeds only at the start of the text, so this tests for a
        // prefix. The id and False are then looked for in the same line.
        EXPECT_EQ(sent[0].rfind(c.keyword, 0), 0u) << sent[0];
        EXPECT_NE(sent[0].find(" 900 False"), std::string::npos) << sent[0];
    }
}

// A telephone dial-out's row drops its own call at the bridge: one drop line naming the call, and the row stays,
// cancelled, until the bridge reports the line down.
TEST_F(AttendeeListSessionTest, ADialOutRowsDropEndsItsTelephoneCall) {
    const auto dialOut = manager->getDialOutManager();
    ASSERT_TRUE(dialOut);
    // The server is told which id to give the next dial-out, so the test can look up the entry
    // under 910 and search the sent lines for that number.
    server.setNextDialoutId(910);
    ASSERT_TRUE(dialOut->PSTNDialout("15551234567", "15550001111", "123456", "Dana"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(rz::types::SessionId(910)) != nullptr; }));
    // The shared pointer keeps the entry readable after the drop, when its cancelled flag is
    // checked.
    const auto entry = dialOut->getPSTNDialout(rz::types::SessionId(910));
    sciter::om::hasset<OM::DialoutStub> stub(new OM::DialoutStub(entry));
    // Counted after the dial-out has been set up, so the lines that created call 910 are left out
    // and the drop must be the only one naming it.
    const size_t before = server.clientLines().size();
    EXPECT_TRUE(Kit::callMethod(stub.ptr(), "drop", {}).is_undefined());
    ASSERT_TRUE(pumpUntil([&] { return server.clientSent("DIALOUT-DROP "); }));
    EXPECT_TRUE(entry->cancelled);
    const auto sent = linesNaming(before, 910);
    ASSERT_EQ(sent.size(), 1u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0].rfind("DIALOUT-DROP ", 0), 0u) << sent[0];
}

}  // namespace attendee_list_session_test
