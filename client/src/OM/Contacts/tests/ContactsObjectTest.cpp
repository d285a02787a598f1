/*
 * Drives the contacts objects the way a page does, by calling methods by name on script values,
 * against a real team-chat controller and a phone book parsed from JSON. SetUp leaves the chat
 * signed out; a test that needs users calls connect(), which signs in, waits for the roster and
 * then sets presence and one favourite. The objects find the controller through a static hook that
 * is pointed at the fixture, so TearDown has to put it back. Expected results are mostly id lists
 * compared in order, which checks sorting and filtering together.
 */
#include "OM/Contacts/ContactsOM.h"

#include "Contacts/ContactsController.h"
#include "Contacts/Lists/PhoneContacts.h"
#include "OM/ScriptOM.h"
#include "Preferences/IPreferencesController.h"
#include "Teamchat/Client/TeamClient.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace contacts_object_test {

using Controller = Controllers::TeamChatController;
using cvn::mainloop::kSchedulerBeatPeriod;
using cvn::uikit::Kit;
using sciter::value;
namespace cw = cvn::testing::chatwire;

// The signed-in user has the lowest id yet is expected after the roster's users, so the lists are
// visibly not sorted by id. In script results these ids are decimal texts, such as "1001".
constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCarol = 2003;
constexpr uint64_t kDave = 2004;

using cvn::testing::call;
using cvn::testing::get;

// Keeps the list's order, so comparing with a fixed vector fails on a wrong order as well as on a
// wrong member.
std::vector<std::string> idsOf(const value& list) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < list.length(); ++i) ids.push_back(list.get_item(i).get_item("id").get_chars());
    return ids;
}

using Ids = std::vector<std::string>;

// The real team-chat controller signed in as Ann at the fake chat service, whose roster holds Bob (online,
// favourite), Carol (offline) and Dave (online); a phone book of one contact. The pages' object over both.
class ContactsObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made before the chat and released after it, so preferences exist for the whole life of
        // the controller.
        prefs = std::make_unique<cvn::testing::MemoryPreferences>();
        Controller::Environment env;
        env.subscriptionCredentials = [] {
            return std::make_optional(std::make_pair(std::string("ann"), std::string("pw")));
        };
        env.sendEvent = [](const std::string&, const value&) {};
        env.inMeeting = [] { return false; };
        env.meetingInMeeting = [] { return false; };
        // The environment is moved in, so every callback must be set before this line.
        chat = std::make_unique<cvn::testing::SignedInChat>(loop, std::move(env),
                                                            cvn::testing::SignedInChat::Options{true});
        controller = chat->controller();
        // The hook is static and captures the fixture, so it may not outlive the test.
        OM::ChatUsers::teamChatController = [this] { return controller; };

        book = std::make_shared<Contacts::ContactsController>(Contacts::ContactsController::Env{});
        rapidjson::Document answer;
        answer.Parse(R"({"contacts":[{"id":5,"display_name":"Bobby Phone","contact_phone_numbers":[
          {"id":1,"phone_number":"555 123 4567","international_format_phone_number":"+1 555-123-4567"}]}]})");
        // The numeric id 5 in the JSON comes back to scripts as the text "5".
        book->phoneContacts().fromJSON(answer);
        contacts = value::wrap_asset(new OM::Contacts(book));
        // Read before any sign-in and reused afterwards, so tests that connect also show that an
        // object made without a users list serves the list that arrives later.
        users = get(contacts, "users");
    }
    void TearDown() override {
        // The script values go first because the objects behind them hold shared pointers to the
        // controller, which has to be released before the chat.
        users = value();
        contacts = value();
        // Replaces the lambda that holds this fixture's address, and with it the access to a
        // controller about to be released.
        OM::ChatUsers::teamChatController = [] { return Controllers::getTeamChatController(); };
        // The helper's reference is the last: the controller goes before the chat thread's instance.
        controller.reset();
        chat.reset();
        prefs.reset();
    }

    // Returns false instead of asserting, so callers must wrap it in ASSERT_TRUE to stop the test
    // when the sign-in fails.
    bool connect() {
        cvn::testing::FakeChatServer::Options options;
        options.uid = kMe;
        options.displayName = "Ann Example";
        cw::Body roster;
        roster.u64(76, 5).str(8, "Team").mark();
        // The texts are chosen to tell the searched fields apart: "peer" is in Bob's name but not
        // in his e-mail, and in Dave's e-mail but not in his name. Changing one of them changes
        // the expected search results.
        roster.u64(4, kBob).str(8, "Bob").str(9, "Peer").str(10, "bob@example.net").str(3, "Bob Peer").mark();
        roster.u64(4, kCarol).str(8, "Carol").str(9, "Lane").str(10, "carol@example.net").str(3, "carol lane").mark();
        roster.u64(4, kDave).str(8, "Dave").str(9, "Stone").str(10, "d.stone@peer.org").str(3, "Dave Stone").mark();
        options.roster.push_back(roster.bytes());
        chat->startServer(options);
        chat->connect();
        // Dave is the last roster entry, so his arrival stands for the whole roster. The list
        // pointer is tested first because there is no users list until the sign-in has progressed.
        if (!pumpUntil([&] {
                auto* list = controller->usersList();
                return controller->isConnected() && list && list->findByUID(kDave, UCC::UI::AUsersList::RosterOnly);
            }))
            return false;
        // The first login answer named the signed-in user, whose entry the list holds.
        auto* list = controller->usersList();
        if (controller->myID() != kMe || list->me() == nullptr) return false;
        // Carol is left out on purpose: without a status she stays offline and gives the online
        // filters somebody to drop.
        for (uint64_t uid : {kBob, kDave}) {
            list->findByUID(uid, UCC::UI::AUsersList::RosterOnly)
                ->info()
                ->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(1, "")));
        }
        // Marked on the entry itself, not through makeFavorite, so the tests of that method start
        // from a mark it did not make.
        list->findByUID(kBob, UCC::UI::AUsersList::RosterOnly)->setFavorites(true, false);
        return true;
    }
    // The condition is checked before the clock, so one that already holds returns without
    // advancing the loop. The bound is real time, while the loop's own clock moves one scheduler
    // beat per pass.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.advance(kSchedulerBeatPeriod);
            // Advancing the loop runs only main-thread work; the short real sleep lets the other
            // threads make progress between passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Declared first and so destroyed last, after the chat that was built on it.
    cvn::mainloop::TestMainLoop loop;
    std::unique_ptr<cvn::testing::MemoryPreferences> prefs;
    std::unique_ptr<cvn::testing::SignedInChat> chat;
    std::shared_ptr<Controller> controller;
    std::shared_ptr<Contacts::ContactsController> book;
    value contacts;
    value users;
};

TEST_F(ContactsObjectTest, ThePassportsAndTheChildrenAreKept) {
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(contacts.get_asset(), &info));
    EXPECT_EQ(info.name, "Contacts");
    EXPECT_EQ(info.methods, (Ids{"all", "find"}));
    EXPECT_EQ(info.properties, (std::vector<std::pair<std::string, bool>>{{"users", false}, {"phone", false}}));
    ASSERT_TRUE(Kit::describe(users.get_asset(), &info));
    EXPECT_EQ(info.name, "ChatUsers");
    EXPECT_EQ(info.methods, (Ids{"find", "all", "online", "favorites", "thisUser", "byID", "makeFavorite"}));
    const value phone = get(contacts, "phone");
    ASSERT_TRUE(Kit::describe(phone.get_asset(), &info));
    EXPECT_EQ(info.name, "PhoneContacts");
    EXPECT_EQ(info.methods, (Ids{"find", "findBlocked", "findNotBlocked", "byID", "byNumber",
                                 "setPrimaryPhoneNumberForContact", "blockContact", "blockNumber", "unblockContact",
                                 "unblockNumber", "blockedById", "blockedByNumber"}));
    EXPECT_EQ(info.properties, (std::vector<std::pair<std::string, bool>>{
                                   {"all", false}, {"blocked", false}, {"notBlocked", false}, {"blocking", false}}));
    // Both values are still held here, so equal pointers mean the same object and not a reused
    // address.
    EXPECT_EQ(get(contacts, "users").get_asset(), users.get_asset());
    EXPECT_EQ(get(contacts, "phone").get_asset(), phone.get_asset());
}

// Runs without connect(). The kinds of nothing differ and scripts can tell them apart: the lists
// are undefined, byID is null and find is an empty array.
TEST_F(ContactsObjectTest, BeforeTheUsersListTheListsAreUndefinedAndByIdNull) {
    EXPECT_TRUE(call(users, "all", {value(true)}).is_undefined());
    EXPECT_TRUE(call(users, "online", {value(true)}).is_undefined());
    EXPECT_TRUE(call(users, "favorites").is_undefined());
    EXPECT_TRUE(call(users, "thisUser").is_undefined());
    EXPECT_TRUE(call(users, "byID", {value("2002")}).is_null());
    EXPECT_EQ(call(users, "find", {value(""), value(true), value(true)}).to_json_literal(), "[]");
    EXPECT_TRUE(call(users, "makeFavorite", {value("2002"), value(true)}).is_undefined());
    // The merged lists hold the phone book alone.
    EXPECT_EQ(idsOf(call(contacts, "all", {value(true)})), Ids{"5"});
    EXPECT_EQ(idsOf(call(contacts, "find", {value("bob"), value(true), value(true), value(true)})), Ids{"5"});
}

TEST_F(ContactsObjectTest, UserListsFilterByPresenceAndFavourites) {
    ASSERT_TRUE(connect());
    // Somebody met only in a chat is a user of the list too, after the roster's.
    ASSERT_NE(controller->usersList()->findByUID(3005, UCC::UI::AUsersList::CreateTmp), nullptr);
    // The arguments are a vector so that a case can leave trailing ones out: "all" without
    // arguments gives the same list as with false, without the favourite Bob.
    struct Case {
        const char* method;
        std::vector<value> args;
        Ids ids;
    };
    // The signed-in user's own entry is a user of the list like the others (online, no favourite), after the
    // roster's users, whose entries came first.
    const Case cases[] = {
        {"all", {value(false), value(false)}, {"2003", "2004", "1001", "3005"}},
        {"all", {value(true), value(false)}, {"2002", "2003", "2004", "1001", "3005"}},
        // No meeting: leaving attendees out changes nothing.
        {"all", {value(true), value(true)}, {"2002", "2003", "2004", "1001", "3005"}},
        {"all", {value(true)}, {"2002", "2003", "2004", "1001", "3005"}},
        {"all", {}, {"2003", "2004", "1001", "3005"}},
        {"online", {value(true)}, {"2002", "2004", "1001"}},
        {"online", {value(false)}, {"2004", "1001"}},
        {"favorites", {}, {"2002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.args.size()));
        EXPECT_EQ(idsOf(call(users, c.method, c.args)), c.ids);
    }
    // The id is compared with a text value, so a numeric id would fail.
    EXPECT_EQ(call(users, "thisUser").get_item("id"), value("1001"));
    EXPECT_EQ(call(users, "thisUser").get_item("isSelf"), value(true));
    // The phone contacts come first, then the users, never merged by person.
    EXPECT_EQ(idsOf(call(contacts, "all", {value(true)})), (Ids{"5", "2002", "2003", "2004", "1001", "3005"}));
    // The cast selects access by index; a bare 0 could also be taken for a null name.
    EXPECT_EQ(call(contacts, "all", {value(true)}).get_item(size_t(0)).get_item("type"), value("phone"));
}

TEST_F(ContactsObjectTest, SearchesIgnoreCaseAndMergePhoneContactsFirst) {
    ASSERT_TRUE(connect());
    struct Case {
        const char* text;
        bool byName, byEmail, onlineOnly;
        Ids ids;
    };
    // An empty text matches everybody, but only through an enabled field: with both flags off
    // nobody is found. In the last case Bob and Carol both match by e-mail, and onlineOnly then
    // removes Carol.
    const Case cases[] = {
        // The search reaches every known user, the signed-in one too.
        {"", true, false, false, {"2002", "2003", "2004", "1001"}},
        {"", true, false, true, {"2002", "2004", "1001"}},
        {"", false, false, false, {}},
        {"CAROL", true, false, false, {"2003"}},
        {"PEER", true, false, false, {"2002"}},
        {"PEER", false, true, false, {"2004"}},
        {"peer", true, true, false, {"2002", "2004"}},
        {"example.net", true, false, false, {}},
        {"example.net", false, true, true, {"2002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(idsOf(call(users, "find",
                             {value(c.text), value(c.byName), value(c.byEmail), value(c.onlineOnly), value(true)})),
                  c.ids);
    }
    // By name reaches both, by e-mail only the users, by number only the phone book; no typed number is added.
    EXPECT_EQ(idsOf(call(contacts, "find", {value("BOB"), value(true), value(false), value(false)})),
              (Ids{"5", "2002"}));
    EXPECT_EQ(idsOf(call(contacts, "find", {value("bob"), value(false), value(true), value(false)})), Ids{"2002"});
    // The digits match although the book stores "555 123 4567" with spaces. At ten digits the text
    // could also count as a typed number, which would show up as a second entry.
    EXPECT_EQ(idsOf(call(contacts, "find", {value("5551234567"), value(true), value(true), value(true)})), Ids{"5"});
}

TEST_F(ContactsObjectTest, ByIdAndFavouriteMarksReadIdTextsAsUserIds) {
    ASSERT_TRUE(connect());
    EXPECT_EQ(call(users, "byID", {value("2003")}).get_item("name"), value("carol lane"));
    // A leading plus is accepted and dropped: "+2003" finds user 2003.
    EXPECT_EQ(call(users, "byID", {value("+2003")}).get_item("id"), value("2003"));
    // Covers an empty text, a word, a well-formed id nobody has, and digits with a trailing
    // letter, which is refused rather than read as 2003.
    for (const char* id : {"", "carol", "9999", "2003x"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(call(users, "byID", {value(id)}).is_undefined());
        EXPECT_TRUE(call(users, "makeFavorite", {value(id), value(true)}).is_undefined());
    }
    // makeFavorite returns undefined on success too, so only the unchanged list shows that the
    // four refused ids marked nobody.
    EXPECT_EQ(idsOf(call(users, "favorites")), Ids{"2002"});

    EXPECT_TRUE(call(users, "makeFavorite", {value("2003"), value(true)}).is_undefined());
    EXPECT_EQ(idsOf(call(users, "favorites")), (Ids{"2002", "2003"}));
    EXPECT_EQ(call(users, "byID", {value("2003")}).get_item("isFavorite"), value(true));
    // Already marked: stays; and the mark comes off.
    call(users, "makeFavorite", {value("2002"), value(true)});
    // The omitted second argument reads as false and removes the mark.
    call(users, "makeFavorite", {value("2003")});
    EXPECT_EQ(idsOf(call(users, "favorites")), Ids{"2002"});
}

TEST_F(ContactsObjectTest, TheRootMakesContactsOnFirstReadAndKeepsIt) {
    int made = 0;
    // Replaces the static factory the root object uses, counting its calls in a local variable.
    ScriptOM::contactsObject = [&] {
        ++made;
        return value::wrap_asset(new OM::Contacts(nullptr));
    };
    {
        sciter::om::hasset<ScriptOM> root(new ScriptOM());
        const value first = Kit::getProperty(root.ptr(), "contacts");
        ASSERT_TRUE(first.is_asset());
        // The second read must give the same object without another factory call, hence the count
        // of one below.
        EXPECT_EQ(Kit::getProperty(root.ptr(), "contacts").get_asset(), first.get_asset());
        EXPECT_EQ(made, 1);
        // Without a phone book or a team chat, the lists are empty and nothing fails.
        EXPECT_EQ(call(first, "all", {value(true)}).to_json_literal(), "[]");
    }
    // The factory refers to a local variable of this test, so it is removed once the root is gone.
    ScriptOM::contactsObject = nullptr;
}

}  // namespace contacts_object_test
