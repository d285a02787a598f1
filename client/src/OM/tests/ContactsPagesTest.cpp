// The Contacts screen under a private X server, over the real contacts and chats objects: the team chat signed in at
// the fake chat service with its roster, and a phone book the mobile app has not synchronised yet.
#include "Composition/Composition.h"
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/PhoneContacts.h"
#include "OM/Chat/ChatEventValues.h"
#include "OM/Chat/UIChats.h"
#include "OM/Contacts/ContactsOM.h"
#include "OM/Phone/Phone.h"
#include "OM/Screen/Account.h"
#include "OM/Screen/Screen.h"
#include "Phone/Tasks/TaskLookupNumber.h"
#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "UI/IUINotifications.h"
#include "UI/UIHost.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProfileAccount.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_testing/chat/SignedInChat.h"

#include "PhoneAtService.h"
#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XDesktop.h"
#include "cvn_app_ui_testing/XHints.h"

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

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCarol = 2003;
constexpr uint64_t kDave = 2004;

class ContactsProbe : public sciter::om::asset<ContactsProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // The page's run is over: all its checks made, or its script stopped.
    bool finished() const {
        return has("done") || std::any_of(notes.begin(), notes.end(),
                                          [](const std::string& n) { return n.rfind("fail:run", 0) == 0; });
    }
    std::string get_chatId() { return chatId; }
    std::string get_roomId() { return roomId; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ContactsProbe",
            {method<&ContactsProbe::note>("note"), method<&ContactsProbe::act>("act"),
             method<&ContactsProbe::shotTaken>("shotTaken")},
            {ro_property<&ContactsProbe::get_chatId>("chatId"), ro_property<&ContactsProbe::get_roomId>("roomId")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    // The private chat with Bob and the room "Design", as the chats object names them.
    std::string chatId;
    std::string roomId;
};

class ContactsRoot : public sciter::om::asset<ContactsRoot> {
public:
    ContactsRoot(std::shared_ptr<Controllers::TeamChatController> controller,
                 std::shared_ptr<::Contacts::ContactsController> book)
        : probe(new ContactsProbe()), chats(new OM::Chats(std::move(controller))), contacts(new OM::Contacts(book)) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chats() { return value::wrap_asset(chats.ptr()); }
    value get_contacts() { return value::wrap_asset(contacts.ptr()); }
    value get_account() { return value::wrap_asset(account.ptr()); }
    value get_screen() { return screen ? value::wrap_asset(screen.ptr()) : value(); }
    value get_phone() { return phone ? value::wrap_asset(phone.ptr()) : value(); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&ContactsRoot::get_probe>("probe"), ro_property<&ContactsRoot::get_chats>("chats"),
             ro_property<&ContactsRoot::get_contacts>("contacts"), ro_property<&ContactsRoot::get_account>("account"),
             ro_property<&ContactsRoot::get_screen>("screen"), ro_property<&ContactsRoot::get_phone>("phone")});
        return def.get();
    }
    sciter::om::hasset<ContactsProbe> probe;
    sciter::om::hasset<OM::Chats> chats;
    sciter::om::hasset<OM::Contacts> contacts;
    sciter::om::hasset<OM::Account> account{new OM::Account()};
    // Only the pages that reach the screen's objects get one.
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::Phone> phone;
};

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
        std::shared_ptr<Controllers::TeamChatController> controller;
        FakeChatServer* server = nullptr;
        std::function<bool(uint64_t)> favourite;
        // The chats of the list of one type (1 private, 2 room), each as its members.
        std::function<std::vector<std::set<uint64_t>>(uint32_t)> chatsOfType;
        ContactsRoot* root = nullptr;
    };
    // `beforeLoad` sets up the root before the page loads: the pages read its properties once, as their modules load.
    void runPage(const char16_t* page, const std::function<void(HWINDOW, ContactsProbe&, Session&)>& checks,
                 const std::function<void(ContactsRoot&)>& beforeLoad = {}) {
        // Presence on: the dialog lists the chat users.
        auto account = std::make_shared<cvn::testing::ProfileAccount>();
        account->loggedIn = true;
        account->presence = true;
        // Signed in as Ann: her own entry among the chat users takes the host profile's names.
        account->identity.subscription_id = std::to_string(kMe);
        account->profile.first_name = "Ann";
        account->profile.last_name = "Example";
        Application::setAccount(account);
        const MemoryPreferences preferences;

        // Names whose order by character codes differs from the alphabet's: "carol lane" after "Dave Stone".
        FakeChatServer::Options options;
        options.uid = kMe;
        options.displayName = "Ann Example";
        cw::Body roster;
        roster.u64(76, 5).str(8, "Team").mark();
        roster.u64(4, kBob).str(8, "Bob").str(9, "Peer").str(10, "bob@example.net").str(3, "Bob Peer").mark();
        roster.u64(4, kCarol).str(8, "carol").str(9, "lane").str(10, "carol@example.net").str(3, "carol lane").mark();
        roster.u64(4, kDave).str(8, "Dave").str(9, "Stone").str(10, "d.stone@peer.org").str(3, "Dave Stone").mark();
        options.roster.push_back(roster.bytes());
        // The service keeps the rooms: it applies a member's removal and reports it to the members.
        options.rooms = true;
        options.resolve = true;

        Controllers::TeamChatController::Environment env;
        env.subscriptionCredentials = [] {
            return std::make_optional(std::make_pair(std::string("ann"), std::string("pw")));
        };
        bool pageUp = false;
        env.values = OM::ChatUtils::teamChatEventValues();
        env.sendEvent = [&pageUp](const std::string& name, const value& data) {
            if (pageUp) fireInPages(name, data);
        };
        env.isLoggedIn = [] { return true; };
        // Without a phone no number is allowed text messages, as in the program.
        env.lookupSMSNumber = [this](const std::string& number,
                                     std::function<void(const std::string&, const std::string&)> done) {
            if (smsLookup) return smsLookup(number, std::move(done));
            async::post([done = std::move(done)] { done({}, {}); });
        };
        env.inMeeting = [] { return false; };
        env.meetingInMeeting = [] { return false; };
        SignedInChat chat(*loop, std::move(env));
        FakeChatServer& server = chat.startServer(options);
        const auto& controller = chat.controller();
        OM::ChatUsers::teamChatController = [controller] { return controller; };
        Controllers::setTeamChatController(controller);
        chat.connect();
        ASSERT_TRUE(runUntil(
            [&] {
                auto* list = controller->usersList();
                // The own entry is made on this thread once the login answer that names the user has come.
                return controller->isConnected() && list && list->me() &&
                       list->findByUID(kDave, UCC::UI::AUsersList::RosterOnly);
            },
            30));
        // The first login answer named the signed-in user, whose entry the list holds.
        ASSERT_EQ(controller->myID(), kMe);
        auto* users = controller->usersList();
        ASSERT_NE(users->me(), nullptr);
        const auto user = [&](uint64_t uid) { return users->findByUID(uid, UCC::UI::AUsersList::RosterOnly); };
        user(kBob)->info()->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(1, "")));

        auto book = std::make_shared<::Contacts::ContactsController>(::Contacts::ContactsController::Env{});
        sciter::om::hasset<ContactsRoot> root(new ContactsRoot(controller, book));
        ContactsProbe& probe = *root->probe;
        const auto favourite = [&](uint64_t uid) { return (user(uid)->flags() & UCC::UI::AUser::Favorite) != 0; };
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
            book->phoneContacts().fromJSON(answer);
            fireInPages("phone-contacts-change", value());
            return true;
        };
        probe.actions["disconnect"] = [&] {
            controller->disconnect();
            return true;
        };
        // A private chat with Bob, which the dialog manages.
        auto* bobChat = controller->chatsList()->startPrivateChat(kBob);
        ASSERT_NE(bobChat, nullptr);
        root->probe->chatId = Team::ChatUtils::CID_2_STR(bobChat->info()->id().cid);
        // The room "Design" of Ann, Bob and Dave, as the service lists it.
        const UCP::ChatID roomCid((uint64_t(1) << 60) | 4, 5);
        server.addRoom(roomCid.w[0], roomCid.w[1], "Design", {kMe, kBob, kDave});
        const auto listRoom = [&](std::vector<uint64_t> members) {
            RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{roomCid, kMe}, 2));
            for (uint64_t uid : members) record->info.members[uid] = UCC::MRSInfo{};
            record->info.profile.title = "Design";
            auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(record.get()));
            controller->chatsList()->buildLists();
            return chat;
        };
        Team::TeamChat* room = listRoom({kMe, kBob, kDave});
        ASSERT_NE(room, nullptr);
        root->probe->roomId = Team::ChatUtils::CID_2_STR(room->info()->id().cid);
        // Dave's removal from the room as the service gets it: asked once, then applied.
        const auto daveKicks = [&server, roomCid] {
            size_t kicks = 0;
            for (const auto& p : server.received())
                if (p.command == 15 && p.u64At(16) == roomCid.w[0] && p.u64At(24) == roomCid.w[1] &&
                    p.u64At(40) == kDave)
                    ++kicks;
            return kicks;
        };
        root->probe->actions["dave-removal-asked"] = [daveKicks] { return daveKicks() == 1; };
        root->probe->actions["dave-removed"] = [&server, roomCid, daveKicks] {
            return daveKicks() == 1 &&
                   server.roomMembers(roomCid.w[0], roomCid.w[1]) == std::vector<uint64_t>{kMe, kBob};
        };
        root->probe->actions["hold-room-changes"] = [&server] {
            server.setHoldRoomChanges(true);
            return true;
        };
        root->probe->actions["release-room-changes"] = [&server] {
            server.setHoldRoomChanges(false);
            return true;
        };
        root->probe->actions["title-roadmap"] = [&] { return room->info()->info.profile.title == "Roadmap"; };
        if (beforeLoad) beforeLoad(*root);
        ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
        pageUp = true;
        sciter::om::hasset<PageWindow> window(new PageWindow(page));
        HWINDOW hwnd = window->get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

        Session session;
        session.controller = controller;
        session.server = &server;
        session.root = root.ptr();
        session.favourite = favourite;
        session.chatsOfType = [&](uint32_t type) {
            std::vector<std::set<uint64_t>> out;
            for (UCC::UI::AChat* c = controller->chatsList()->head(); c; c = c->next) {
                if (c->info()->info.type != type) continue;
                std::set<uint64_t> members;
                for (const auto& [uid, mrs] : c->info()->info.members) members.insert(uid);
                out.push_back(members);
            }
            return out;
        };
        checks(hwnd, probe, session);

        pageUp = false;
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        root = nullptr;
        window = nullptr;
        OM::ChatUsers::teamChatController = [] { return Controllers::getTeamChatController(); };
        chat.stop();
        Application::setAccount(nullptr);
    }
    // The team chat's look-up of a number for text messages, when a test has a phone.
    std::function<void(const std::string&, std::function<void(const std::string&, const std::string&)>)> smsLookup;
};

TEST_F(ContactsPagesTest, TheContactsScreenOverTheTeamChatsRosterAndThePhoneBook) {
    runPage(u"this://app/checked-contacts.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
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

        ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
        for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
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
        EXPECT_TRUE(session.favourite(kDave));
    });
}

TEST_F(ContactsPagesTest, TheContactsDialogStartsChatsAndManagesAPrivateChat) {
    runPage(u"this://app/checked-contacts-dialog.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
        using Members = std::set<uint64_t>;
        const auto has = [&](uint32_t type, const Members& members) {
            const auto chats = session.chatsOfType(type);
            return std::find(chats.begin(), chats.end(), members) != chats.end();
        };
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
        EXPECT_TRUE(has(2, {kMe, kDave, kCarol}));
        EXPECT_TRUE(has(2, {kMe, kBob, kCarol}));
    });
}

// The dialog's size, which names its window on the screen.
constexpr int kDialogWidth = 479;
constexpr int kDialogHeight = 574;

TEST_F(ContactsPagesTest, HomeAddContactsOpensTheContactsDialogForInvitations) {
    runPage(u"this://app/checked-contacts-home.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
        // The real screen with its home screen over the signed-in account, its events reaching the pages.
        auto host = std::make_shared<PagesUIHost>([](const std::string& name, const value& data) {
            if (!name.empty()) fireInPages(name, data);
        });
        cvn::testing::ScopedRegistry registry;
        registry.set(&Application::Registry::uiHost, host);
        Screen::ScreenServices screens;
        screens.createHomeScreen = [] {
            Screen::HomeScreenServices home;
            home.account = [] { return Controllers::getAccount(); };
            auto controller = std::make_shared<Screen::HomeScreenController>(std::move(home));
            controller->start();
            return controller;
        };
        auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
        screen->initialize();
        session.root->screen = new OM::Screen(screen);
        const std::shared_ptr<void> screenGone(nullptr, [&session, &registry](void*) {
            session.root->screen = nullptr;
            registry.restore();
        });
        const std::string display = xvfb.display();

        // A user's click at the middle of a box of a window placed at origin on the screen.
        const auto clickIn = [&](const std::vector<int>& origin, const std::array<int, 4>& b) {
            return origin.size() == 4 && xClickAt(display, origin[0] + b[0] + b[2] / 2, origin[1] + b[1] + b[3] / 2);
        };
        probe.actions["click-add-contacts"] = [&] {
            const auto boxes = reportedPageBoxes(probe.notes);
            const auto it = boxes.find("add-contacts");
            return it != boxes.end() && clickIn(xWindowPlace(display, kit->nativeWindowIdForTesting(hwnd)), it->second);
        };
        ASSERT_TRUE(runUntil([&] { return probe.has("dialog-opened") || probe.finished(); }, 120)) << notesOf(probe);
        ASSERT_TRUE(probe.has("dialog-opened")) << notesOf(probe);

        // The dialog's own window, and what its page shows: the caption, carol's row and the confirm button.
        std::vector<int> place;
        ASSERT_TRUE(runUntil(
            [&] {
                place = xTopWindowOfSize(display, kDialogWidth, kDialogHeight);
                return place.size() == 4;
            },
            60))
            << "no window of the dialog's size";
        struct Shown {
            std::string caption, confirm;
            bool confirmDisabled = true;
            std::array<int, 4> row{}, button{};
        };
        const auto dialogShows = [&] {
            std::optional<std::vector<std::string>> results;
            kit->evaluateInWindowsForTesting(
                "(() => { const d = document.querySelector('#contacts-dialog'); if (!d) return '';"
                " const f = (e) => { const r = e.getBoundingClientRect();"
                "   return [r.left, r.top, r.width, r.height].map(Math.round).join(','); };"
                " const t = (e) => e ? e.textContent.replace(/\\s+/g, ' ').trim() : '';"
                " const row = Array.from(d.querySelectorAll('#dialog-contacts > div.contact'))"
                "   .find((r) => t(r.querySelector('.name')) === 'carol lane');"
                " const b = d.querySelector('button#confirm');"
                " return [t(d.querySelector('caption')), row ? f(row) : '', b ? f(b) : '', t(b),"
                "   b && b.disabled ? 'disabled' : 'enabled'].join('|'); })()",
                [&](std::vector<std::string> r) { results = std::move(r); });
            std::optional<Shown> shown;
            if (!runUntil([&] { return results.has_value(); }, 30)) return shown;
            for (const auto& r : *results) {
                std::vector<std::string> parts;
                size_t from = 0;
                for (size_t bar; (bar = r.find('|', from)) != std::string::npos; from = bar + 1)
                    parts.push_back(r.substr(from, bar - from));
                parts.push_back(r.substr(from));
                if (parts.size() != 5) continue;
                Shown s;
                s.caption = parts[0];
                s.confirm = parts[3];
                s.confirmDisabled = parts[4] == "disabled";
                if (std::sscanf(parts[1].c_str(), "%d,%d,%d,%d", &s.row[0], &s.row[1], &s.row[2], &s.row[3]) != 4 ||
                    std::sscanf(parts[2].c_str(), "%d,%d,%d,%d", &s.button[0], &s.button[1], &s.button[2],
                                &s.button[3]) != 4)
                    continue;
                shown = s;
            }
            return shown;
        };
        // The row's colour where the screen shows it, a little below its top edge.
        const auto rowColour = [&](const Shown& s) {
            const auto picture = xScreenPicture(display);
            const int x = place[0] + s.row[0] + s.row[2] / 2, y = place[1] + s.row[1] + 4;
            if (picture.pixels.empty() || x >= picture.width || y >= picture.height) return Rgb{-1, -1, -1};
            const uint32_t p = picture.at(x, y);
            return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        };
        const Rgb white{255, 255, 255}, chosen{227, 238, 246};
        std::optional<Shown> shown;
        std::string seen;
        const auto colourIs = [&](Rgb colour) {
            shown = dialogShows();
            if (!shown) return false;
            const Rgb c = rowColour(*shown);
            seen = shown->caption + " / " + shown->confirm + (shown->confirmDisabled ? " disabled" : " enabled") +
                   " / row " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
            return near(c, colour);
        };
        // Nothing chosen yet: carol's row white on the screen and the confirm button disabled.
        ASSERT_TRUE(runUntil([&] { return colourIs(white) && shown->confirmDisabled; }, kColourWaitSeconds)) << seen;
        EXPECT_EQ(shown->caption, "Invite contacts");
        EXPECT_EQ(shown->confirm, "Add to invite");

        // The user picks carol: her row tinted, the button enabled; then confirms.
        ASSERT_TRUE(clickIn(place, shown->row));
        ASSERT_TRUE(runUntil([&] { return colourIs(chosen) && !shown->confirmDisabled; }, kColourWaitSeconds)) << seen;
        ASSERT_TRUE(clickIn(place, shown->button));
        EXPECT_TRUE(runUntil([&] { return xTopWindowOfSize(display, kDialogWidth, kDialogHeight).empty(); }, 60))
            << "the dialog's window still shows";

        ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
        for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
        for (const char* name : {"with chat users and presence the schedule view offers Add contacts",
                                 "a click on Add contacts opens the contacts dialog for invitations",
                                 "the dialog's choice comes back as a participant; the dialog flag is cleared"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
        }
    });
}

}  // namespace contacts_pages_test

namespace contacts_pages_test {

// The phone's events, as the program's UI host sends them to the pages.
class PhoneEvents final : public Phone::IUINotifications {
public:
    void notifyResourcesChange() override { fireInPages("phone-resources-change", value()); }
    void notifyResourceItemChange(const std::string& id) override {
        fireInPages("phone-resource-item-change", value(id));
    }
    void notifyCountersChange() override { fireInPages("phone-counters-change", value()); }
    void notifyPhoneStateChange() override { fireInPages("phone-change", value()); }
    void notifyIncomingCallChange() override { fireInPages("phone-incoming-call-change", value()); }
    void notifyCallStarted() override { fireInPages("phone-call-start", value()); }
    void notifyCallStartError(const std::string& id) override { fireInPages("phone-outgoing-call-error", value(id)); }
    void notifyDialerChange(const std::string& number) override { fireInPages("phone-dialer-change", value(number)); }
};

TEST_F(ContactsPagesTest, PhoneContactsDialogSmsTabTypedNumberAndCallMode) {
    cvn::testing::FakeSoftphoneService service;
    // The typed number, in either form the page may hand over, is allowed text messages.
    for (const char* number : {"15550177", "+15550177"})
        service.setLookupAnswer(number, {{"response", "+1 555-0177"}, {"status", "allow:sms"}});
    // The phone is ready and on the root before the page loads, as in the program: the page reads it once.
    PhoneEvents events;
    std::optional<cvn::testing::PhoneAtService> phone;
    const auto withPhone = [&](ContactsRoot& root) {
        phone.emplace(service.url(), events);
        Application::setAccount(phone->account);
        ASSERT_TRUE(runUntil([&] { return phone->phone->isPhoneReady(); }, 60));
        ASSERT_TRUE(phone->phone->getState().smsEnabled);
        root.phone = phone->object();
    };
    runPage(
        u"this://app/checked-contacts-phone.html",
        [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
            ASSERT_TRUE(phone && session.root->phone);
            smsLookup = [&phone](const std::string& number,
                                 std::function<void(const std::string&, const std::string&)> done) {
                const auto task = phone->phone->lookupNumber(number, "sms");
                async::add_task(task);
                async::completionCallback(task,
                                          [task, done = std::move(done)] { done(task->value(), task->status()); });
            };
            const std::shared_ptr<void> phoneGone(nullptr, [&](void*) {
                session.root->phone = nullptr;
                smsLookup = nullptr;
                phone.reset();
            });
            const auto looked = [&](const std::string& number) {
                for (const auto& l : service.received("number-lookup"))
                    if (cvn::testing::FakeSoftphoneService::attribute(l, "request") == number) return true;
                return false;
            };
            probe.actions["sms-chat-15550177"] = [&] {
                return (looked("15550177") || looked("+15550177")) &&
                       session.controller->findChatByPhoneNumber("+1 555-0177") != nullptr;
            };
            // The call placed at the service to Erin's primary number.
            probe.actions["call-erin"] = [&] {
                const auto calls = service.received("start-call");
                if (calls.size() != 1) return false;
                std::string digits;
                for (char c : cvn::testing::FakeSoftphoneService::attribute(calls[0], "to"))
                    if (c >= '0' && c <= '9') digits += c;
                return digits == "15551234567";
            };
            const Rgb accent{39, 115, 167}, chosen{227, 238, 246};
            // The typed number's entry chosen: its row tinted, its check mark in the accent colour.
            expectColours(hwnd, probe, "sms-tab", {{"typed-row", chosen}, {"typed-check", accent}});
            ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
            for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
            for (const char* name : {"call mode without synchronised contacts shows only the synchronisation panel",
                                     "with text messages on, New message has the Messages and SMS tabs",
                                     "a typed number in the SMS tab is chosen and starts its text-message chat",
                                     "call mode lists the phone contacts and Call contact calls the chosen one"}) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
            }
        },
        withPhone);
}

// Gus has two numbers, the first primary; Carl is blocked.
constexpr char kBookAtService[] = R"({"contacts":[
  {"id":21,"display_name":"Gus Two","contact_phone_numbers":[
    {"id":1,"primary":true,"phone_number":"555 200 0001","e164_phone_number":"+15552000001",
     "international_format_phone_number":"+1 555-200-0001"},
    {"id":2,"phone_number":"555 200 0002","e164_phone_number":"+15552000002",
     "international_format_phone_number":"+1 555-200-0002"}]},
  {"id":12,"display_name":"Carl","blocked":true,"contact_phone_numbers":[{"id":1,"phone_number":"555 987 6543",
    "e164_phone_number":"+15559876543","international_format_phone_number":"+1 555-987-6543"}]}]})";
constexpr char kBlockedAtService[] = R"({"contacts":[{"id":12,"display_name":"Carl","blocked":true,
  "contact_phone_numbers":[{"id":1,"phone_number":"555 987 6543","e164_phone_number":"+15559876543",
  "international_format_phone_number":"+1 555-987-6543"}]}]})";

// The number selector and the blocked-numbers list over the program's phone book at our REST service: a number
// picked from a contact's popup becomes its primary at the service and in the row; a click on a blocked contact
// unblocks it there.
TEST_F(ContactsPagesTest, PhoneContactsListNumberSelectorAndBlockedNumbers) {
    cvn::testing::FakeRestService rest;
    rest.on("GET", "/api/v4/contacts", cvn::testing::FakeRestService::json(kBookAtService));
    rest.on("GET", "/api/v4/contacts/blocked", cvn::testing::FakeRestService::json(kBlockedAtService));
    rest.on("PATCH", "/api/v4/contacts/21/contact_phone_numbers/2",
            cvn::testing::FakeRestService::json(R"({"retcode":0})"));
    rest.on("PATCH", "/api/v4/contacts/12",
            cvn::testing::FakeRestService::json(
                R"({"retcode":0,"contact":{"id":12,"display_name":"Carl","blocked":false,"contact_phone_numbers":[)"
                R"({"id":1,"phone_number":"555 987 6543","international_format_phone_number":"+1 555-987-6543"}]}})"));
    const auto sdkServices = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(sdkServices);
    sdkServices->release();
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getServices = [sdkServices] { return sdkServices; };
    sdk.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    const std::shared_ptr<void> sdkDown(nullptr, [sdkServices](void*) {
        sdkServices->release();
        EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    });

    runPage(u"this://app/checked-contacts-numbers.html", [&](HWINDOW hwnd, ContactsProbe& probe, Session& session) {
        ::Contacts::ContactsController::Env env;
        env.account = [] { return std::make_pair(std::string("sub-1"), std::string("at")); };
        env.sendEvent = [](const std::string& name, const value& data) { fireInPages(name, data); };
        env.services = []() -> rz::web::CVN::ServicesAPI* {
            auto& holder = RURevodore::instance();
            return holder.initialized() ? holder.services().get() : nullptr;
        };
        auto book = std::make_shared<::Contacts::ContactsController>(std::move(env));
        book->initialize();
        book->start();
        const std::shared_ptr<void> bookDown(nullptr, [&](void*) {
            session.root->contacts = new OM::Contacts(nullptr);
            book->stop();
            book->cleanup();
        });
        ASSERT_TRUE(book->loadPhoneContacts());
        ASSERT_TRUE(book->loadBlockedPhoneContacts());
        ASSERT_TRUE(runUntil(
            [&] {
                return book->phoneContacts().contactsById.size() == 2 &&
                       book->blockedContacts().contactsById.size() == 1;
            },
            30));
        session.root->contacts = new OM::Contacts(book);
        const auto patches = [&](const std::string& path) {
            std::vector<std::string> bodies;
            for (const auto& c : rest.calls())
                if (c.method == "PATCH" && c.path == path) bodies.push_back(c.http.body);
            return bodies;
        };
        const auto onlyFlag = [](const std::vector<std::string>& bodies, const char* key, bool on) {
            if (bodies.size() != 1) return false;
            rapidjson::Document d;
            d.Parse(bodies[0].c_str());
            return d.IsObject() && d.HasMember(key) && d[key].IsBool() && d[key].GetBool() == on;
        };
        probe.actions["gus-second-primary-at-service"] = [&] {
            return onlyFlag(patches("/api/v4/contacts/21/contact_phone_numbers/2"), "primary", true);
        };
        probe.actions["carl-unblocked-at-service"] = [&] {
            return onlyFlag(patches("/api/v4/contacts/12"), "blocked", false) &&
                   book->blockedContacts().contactsById.empty();
        };
        const Rgb chosen{227, 238, 246};
        // Gus's row chosen by the pick from his numbers.
        expectColours(hwnd, probe, "numbers", {{"gus-row", chosen}});
        ASSERT_TRUE(runUntil([&] { return probe.finished(); }, 120)) << notesOf(probe);
        for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
        for (const char* name : {"a contact with two numbers shows its primary and a selector listing both",
                                 "a number picked from the selector becomes the primary at the service and in the row",
                                 "a click on a blocked contact unblocks it at the service"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
        }
    });
}

}  // namespace contacts_pages_test
