// The Contacts screen under a private X server, over the real contacts and chats objects: the team chat signed in at
// the fake chat service with its roster, and a phone book the mobile app has not synchronised yet.
#include "Contacts/ContactsController.h"
#include "Contacts/PhoneContacts.h"
#include "OM/Account.h"
#include "OM/ContactsOM.h"
#include "OM/UIChats.h"
#include "OM/tests/FakeAccount.h"
#include "Platform/linux/Composition.h"
#include "Preferences/PreferencesController.h"
#include "Teamchat/ChatList.h"
#include "Teamchat/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "Teamchat/TeamClient.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/app/SignedInChat.h"

#include "WebKitFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace contacts_pages_test {

using namespace cvn::testing;
using sciter::value;
namespace cw = cvn::testing::chatwire;

// kMe is the user who signs in; the other three come from the roster. The tests compare chats as
// sets of these ids.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCarol = 2003;
constexpr uint64_t kDave = 2004;

// The channel between a page's script and the test. The script reports results with note, and uses
// act to trigger or query something on the native side; the test waits on the collected notes.
class ContactsProbe : public sciter::om::asset<ContactsProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // Looks the name up with find, so an unknown name answers false and adds no empty entry that
    // would throw when called.
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // Matches a whole note, not a part of it, so the texts the tests look for must equal the
    // page's word for word.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // The page's run is over: all its checks made, or its script stopped.
    bool finished() const {
        // Ends on the exact note "done" or on one that starts with "fail:run". Any other "fail:"
        // note lets the page go on, so one run can report several failed checks.
        return has("done") || std::any_of(notes.begin(), notes.end(),
                                          [](const std::string& n) { return n.rfind("fail:run", 0) == 0; });
    }
    std::string get_chatId() { return chatId; }
    std::string get_roomId() { return roomId; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built on the first call and shared by all instances. The quoted names are the ones
        // scripts use, so renaming one here breaks the pages that call it.
        static passport_def def(
            "ContactsProbe",
            {method<&ContactsProbe::note>("note"), method<&ContactsProbe::act>("act"),
             method<&ContactsProbe::shotTaken>("shotTaken")},
            {ro_property<&ContactsProbe::get_chatId>("chatId"), ro_property<&ContactsProbe::get_roomId>("roomId")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    // Filled by runPage and the tests with lambdas that mostly capture their locals by reference,
    // so an action may be called only while those scopes are alive.
    std::map<std::string, std::function<bool()>> actions;
    // The private chat with Bob and the room "Design", as the chats object names them.
    std::string chatId;
    std::string roomId;
};

// The script root for these pages: the real chats, contacts and account objects, with the probe
// beside them. Its passport carries the name ScriptOM, that of the program's own root class.
class ContactsRoot : public sciter::om::asset<ContactsRoot> {
public:
    ContactsRoot(std::shared_ptr<Controllers::TeamChatController> controller,
                 std::shared_ptr<::Contacts::ContactsController> book)
        : probe(new ContactsProbe()), chats(new OM::Chats(std::move(controller))), contacts(new OM::Contacts(book)) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chats() { return value::wrap_asset(chats.ptr()); }
    value get_contacts() { return value::wrap_asset(contacts.ptr()); }
    value get_account() { return value::wrap_asset(account.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&ContactsRoot::get_probe>("probe"), ro_property<&ContactsRoot::get_chats>("chats"),
             ro_property<&ContactsRoot::get_contacts>("contacts"), ro_property<&ContactsRoot::get_account>("account")});
        return def.get();
    }
    sciter::om::hasset<ContactsProbe> probe;
    sciter::om::hasset<OM::Chats> chats;
    sciter::om::hasset<OM::Contacts> contacts;
    sciter::om::hasset<OM::Account> account{new OM::Account()};
};

// As the program's host passes the controllers' events to the pages.
void fire(const std::string& name, const value& data) {
    // Widens byte by byte, which is right only for ASCII names such as "phone-contacts-change".
    const std::u16string wide(name.begin(), name.end());
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = wide.c_str();
    evt.data = data;
    SciterFireEvent(&evt, true, nullptr);
}

// Joins the notes one to a line, so that a failed expectation shows how far the page got.
std::string notesOf(const ContactsProbe& probe) {
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    return all;
}

class ContactsPagesTest : public WebKitFixture {
protected:
    ContactsPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
    // Signs in at the fake chat service, opens the page over the real objects, hands the window to the test's
    // checks of it, and signs out.
    struct Session {
        // What runPage lends to the checks. The two functions refer to locals of runPage, so a
        // Session must not be kept after the checks return.
        std::shared_ptr<Controllers::TeamChatController> controller;
        FakeChatServer* server = nullptr;
        std::function<bool(uint64_t)> favourite;
        // The chats of the list of one type (1 private, 2 room), each as its members.
        std::function<std::vector<std::set<uint64_t>>(uint32_t)> chatsOfType;
    };
    // Builds the world from the inside out: account, chat service, sign-in, chats, script root and
    // last the window, so that the page finds everything in place when it loads. After the checks
    // the window goes first and the account last.
    void runPage(const char16_t* page, const std::function<void(HWINDOW, ContactsProbe&, Session&)>& checks) {
        // Presence on: the dialog lists the chat users.
        auto account = std::make_shared<cvn::testing::ProfileAccount>();
        account->loggedIn = true;
        account->presence = true;
        Application::setAccount(account);
        const MemoryPreferences preferences;

        // Names whose order by character codes differs from the alphabet's: "carol lane" after "Dave Stone".
        FakeChatServer::Options options;
        options.uid = kMe;
        options.displayName = "Ann Example";
        // One body holds the "Team" entry followed by one entry for each of the three users. Dave
        // comes last, which the wait after connecting makes use of.
        cw::Body roster;
        roster.u64(76, 5).str(8, "Team").mark();
        roster.u64(4, kBob).str(8, "Bob").str(9, "Peer").str(10, "bob@example.net").str(3, "Bob Peer").mark();
        roster.u64(4, kCarol).str(8, "carol").str(9, "lane").str(10, "carol@example.net").str(3, "carol lane").mark();
        roster.u64(4, kDave).str(8, "Dave").str(9, "Stone").str(10, "d.stone@peer.org").str(3, "Dave Stone").mark();
        options.roster.push_back(roster.bytes());

        Controllers::TeamChatController::Environment env;
        env.subscriptionCredentials = [] {
            return std::make_optional(std::make_pair(std::string("ann"), std::string("pw")));
        };
        // Events are dropped until the page is about to open and again once it closes. The flag is
        // declared before the chat, whose callback refers to it, and so outlives it.
        bool pageUp = false;
        env.sendEvent = [&pageUp](const std::string& name, const value& data) {
            if (pageUp) fire(name, data);
        };
        env.inMeeting = [] { return false; };
        env.meetingInMeeting = [] { return false; };
        SignedInChat chat(*loop, std::move(env));
        FakeChatServer& server = chat.startServer(options);
        const auto& controller = chat.controller();
        // The script objects find the controller through this hook. The lambda holds its own
        // shared pointer, so the controller would stay alive with it if the hook were not replaced
        // at the end.
        OM::ChatUsers::teamChatController = [controller] { return controller; };
        Controllers::setTeamChatController(controller);
        chat.connect();
        // Signing in is asynchronous. Dave is the last entry of the roster, so finding him shows
        // that its list has been read to the end.
        ASSERT_TRUE(runUntil(
            [&] {
                auto* list = controller->usersList();
                return controller->isConnected() && list && list->findByUID(kDave, UCC::UI::AUsersList::RosterOnly);
            },
            30));
        // The signed-in user as the client learns it once the service has synchronised the persona, which this service
        // does not script.
        if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
        controller->usersList()->fixUpMe();
        auto* users = controller->usersList();
        const auto user = [&](uint64_t uid) { return users->findByUID(uid, UCC::UI::AUsersList::RosterOnly); };
        // Bob is the only one given a status here, so the status dots have a user with a known
        // state among the others.
        user(kBob)->info()->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(1, "")));

        // The book starts without contacts; the "phone-synced" action fills it later, which lets
        // one page run see both states.
        auto book = std::make_shared<::Contacts::ContactsController>(::Contacts::ContactsController::Env{});
        sciter::om::hasset<ContactsRoot> root(new ContactsRoot(controller, book));
        ContactsProbe& probe = *root->probe;
        const auto favourite = [&](uint64_t uid) { return (user(uid)->flags() & UCC::UI::AUser::Favorite) != 0; };
        // Also requires that Bob and Carol are not favourites, so a menu command that reached the
        // wrong row or several rows does not pass.
        probe.actions["dave-favourite"] = [&] { return favourite(kDave) && !favourite(kBob) && !favourite(kCarol); };
        // A user's details changing, as the team chat tells the pages.
        probe.actions["user-change"] = [&] {
            controller->notifyUserChange(kCarol);
            return true;
        };
        // The mobile app's synchronisation reaching the phone book, told to the pages as the phone controller does.
        probe.actions["phone-synced"] = [&] {
            rapidjson::Document answer;
            answer.Parse(R"({"contacts":[{"id":5,"display_name":"Erin Phone","contact_phone_numbers":[
              {"id":1,"phone_number":"555 123 4567","international_format_phone_number":"+1 555-123-4567"}]}]})");
            // The book is filled before the event goes out, so a page that reads it on hearing the
            // event finds Erin Phone.
            book->phoneContacts().fromJSON(answer);
            fire("phone-contacts-change", value());
            return true;
        };
        probe.actions["disconnect"] = [&] {
            controller->disconnect();
            return true;
        };
        // A private chat with Bob, which the dialog manages.
        auto* bobChat = controller->chatsList()->startPrivateChat(kBob);
        ASSERT_NE(bobChat, nullptr);
        // The ids are stored before the window opens, so the script can read them from its first
        // line.
        root->probe->chatId = Team::ChatUtils::CID_2_STR(bobChat->info()->id().cid);
        // The room "Design" of Ann, Bob and Dave, as the service lists it.
        const UCP::ChatID roomCid((uint64_t(1) << 60) | 4, 5);
        // Lists the room from a fresh record with the complete membership. Both uses pass the same
        // chat id, so leaving Dave out of the second list describes his removal from the same
        // room, not another room.
        const auto listRoom = [&](std::vector<uint64_t> members) {
            RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{roomCid, kMe}, 2));
            for (uint64_t uid : members) record->info.members[uid] = UCC::MRSInfo{};
            record->info.profile.title = "Design";
            // The cast gives null if the entry is not a TeamChat; both callers check for that.
            auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(record.get()));
            controller->chatsList()->buildLists();
            return chat;
        };
        Team::TeamChat* room = listRoom({kMe, kBob, kDave});
        ASSERT_NE(room, nullptr);
        root->probe->roomId = Team::ChatUtils::CID_2_STR(room->info()->id().cid);
        // The service's report of the room after Dave was removed.
        root->probe->actions["dave-left"] = [&] {
            Team::TeamChat* now = listRoom({kMe, kBob});
            // Tells the pages only after the model has let go of Dave. If he is still a member,
            // the action answers false and sends no event.
            if (!now || now->findMember(kDave)) return false;
            controller->notifyChatParticipantsChange(now);
            return true;
        };
        // Looks at the chat's own record, not at the page, so it turns true only once the edited
        // title has reached the model.
        root->probe->actions["title-roadmap"] = [&] { return room->info()->info.profile.title == "Roadmap"; };
        // Registered before the window is created, because the page's script may look for the root
        // while loading. Paired with the release below.
        ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
        pageUp = true;
        sciter::om::hasset<PageWindow> window(new PageWindow(page));
        HWINDOW hwnd = window->get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

        Session session;
        session.controller = controller;
        session.server = &server;
        session.favourite = favourite;
        session.chatsOfType = [&](uint32_t type) {
            std::vector<std::set<uint64_t>> out;
            // Walks the linked list anew on each call, so a test polling through it sees chats
            // created meanwhile.
            for (UCC::UI::AChat* c = controller->chatsList()->head(); c; c = c->next) {
                if (c->info()->info.type != type) continue;
                // A set, so that chats compare equal whatever order their members are stored in.
                std::set<uint64_t> members;
                for (const auto& [uid, mrs] : c->info()->info.members) members.insert(uid);
                out.push_back(members);
            }
            return out;
        };
        checks(hwnd, probe, session);

        // Cleared first, so that nothing raised while closing and disconnecting is sent to a page
        // on its way out.
        pageUp = false;
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        root = nullptr;
        window = nullptr;
        // Puts back a lookup through the global getter and drops the hook's reference to this
        // test's controller before the chat stops.
        OM::ChatUsers::teamChatController = [] { return Controllers::getTeamChatController(); };
        chat.stop();
        Application::setAccount(nullptr);
    }
};

TEST_F(ContactsPagesTest, TheContactsScreenOverTheTeamChatsRosterAndThePhoneBook) {
    runPage(u"this://app/checked-contacts.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
        // The sets must match exactly. The prepared "Design" room holds Ann, Bob and Dave and so
        // does not satisfy this; a room with Carol has to come from the page's message to the
        // chosen users.
        probe.actions["room-bob-carol"] = [&] {
            const auto rooms = session.chatsOfType(2);
            return std::find(rooms.begin(), rooms.end(), std::set<uint64_t>{kMe, kBob, kCarol}) != rooms.end();
        };
        const Rgb accent{39, 115, 167}, chosen{227, 238, 246}, white{255, 255, 255};
        // Two chosen rows tinted, the one between them white, the current filter in the accent colour.
        expectColours(hwnd, probe, "chosen",
                      {{"row-bob", chosen}, {"row-carol", chosen}, {"row-dave", white}, {"filter-all", accent}});
        // The favourites heading over Dave's row, after the menu made him one.
        expectColours(hwnd, probe, "favourites", {{"favourite-row", white}, {"filter-all-2", accent}});
        // The address book's filter current over the white synchronisation panel.
        expectColours(hwnd, probe, "sync", {{"sync-page", white}, {"filter-phone", accent}});

        // The loop keeps running while the page works through its checks; on a timeout the message
        // lists the notes made so far.
        ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
        // rfind with position 0 gives 0 only for a note that starts with "fail:", so each failed
        // check is reported with its own text.
        for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
        // Each check must also have left its "ok:" note. Without this list, a script that ended
        // early without reporting a failure would pass.
        for (const char* name : {"the users sort by character codes, with status dots, no favourites yet",
                                 "clicks choose several users; a right click on one of them sends the message to all",
                                 "a right click on an unchosen user clears the choice; Add to Favorites marks him",
                                 "the next user change shows the favourites",
                                 "a search hides the favourites and the filters; clearing it brings back the full list",
                                 "the address book without synchronised contacts shows the synchronisation panel",
                                 "a synchronised phone contact shows but cannot be chosen by a click",
                                 "while the chat connection is down no status dots show"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
        }
        // Asks the model once more after the run, so the favourite must have lasted through the
        // disconnection too.
        EXPECT_TRUE(session.favourite(kDave));
    });
}

TEST_F(ContactsPagesTest, TheContactsDialogStartsChatsAndManagesAPrivateChat) {
    runPage(u"this://app/checked-contacts-dialog.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
        using Members = std::set<uint64_t>;
        // True when some chat of the type has exactly these members; a chat with one person more
        // or fewer does not count.
        const auto has = [&](uint32_t type, const Members& members) {
            const auto chats = session.chatsOfType(type);
            return std::find(chats.begin(), chats.end(), members) != chats.end();
        };
        // None of the three is met by the chats runPage prepares, the private one with Bob and the
        // room with Bob and Dave. Each turns true only through what the page does.
        probe.actions["room-dave-carol"] = [&] { return has(2, {kMe, kDave, kCarol}); };
        probe.actions["room-bob-carol"] = [&] { return has(2, {kMe, kBob, kCarol}); };
        probe.actions["private-carol"] = [&] { return has(1, {kMe, kCarol}); };
        const Rgb accent{39, 115, 167}, chosen{227, 238, 246};
        // The chosen user's row tinted with its check mark in the accent colour.
        expectColours(hwnd, probe, "dialog", {{"chosen-row", chosen}, {"chosen-check", accent}});
        ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
        for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
        for (const char* name :
             {"New message with two users starts one chat with both; a chip unselects its user",
              "New message with one user and Enter starts the private chat with that user",
              "managing a private chat shows the peer chosen and fixed",
              "Done on a private chat with a third user makes a room of the three",
              "a room's members view: Leave and Remove, no confirm; Add participant lists the others with Done",
              "a removed member leaves the list when the room reports it",
              "Enter in the title field saves the title; the caption shows the new name"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
        }
        // Both rooms must exist side by side at the end: the one started by the new message, and
        // the one made by adding Carol to the private chat with Bob.
        EXPECT_TRUE(has(2, {kMe, kDave, kCarol}));
        EXPECT_TRUE(has(2, {kMe, kBob, kCarol}));
    });
}

}  // namespace contacts_pages_test
