// The chat list object from page script in WebKitGTK, over the real team-chat controller at the fake chat service:
// the recent chats drawn as the chats page lists them, and a chat the page still holds after it left the list.
#include "WebKitFixture.h"

#include "OM/Chat/UIChats.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
// Declared without a bound, so the length has to come from the symbol below.
extern const unsigned char chatsPages[];
extern const size_t chatsPages_size;
}  // namespace cvn::testing

namespace chats_page_test {

using namespace cvn::testing;
using Controller = Controllers::TeamChatController;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;

// Carries the page's notes and the test's actions as named script methods, and adds the expected
// list order as a property, so the page can compare ids without having them written into its
// script.
class ChatsProbe : public sciter::om::asset<ChatsProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool act(std::string name) {
        const auto it = actions.find(name);
        // An unknown name gives false, the same answer as an action whose check did not hold.
        return it != actions.end() && it->second();
    }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    std::string get_expected() { return expected; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static, so it is built once. Script sees expected as read-only, and the test must set it
        // before the page loads.
        static passport_def def("ChatsProbe",
                                {method<&ChatsProbe::note>("note"), method<&ChatsProbe::shotTaken>("shotTaken"),
                                 method<&ChatsProbe::act>("act")},
                                {ro_property<&ChatsProbe::get_expected>("expected")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    std::string expected;
};

class ChatsRoot : public sciter::om::asset<ChatsRoot> {
public:
    // The chat list object is wrapped once and kept as a value, so every read of the property
    // hands script the same list.
    explicit ChatsRoot(std::shared_ptr<Controller> controller)
        : probe(new ChatsProbe()), chats(value::wrap_asset(new OM::Chats(std::move(controller)))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chats() { return chats; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {}, {ro_property<&ChatsRoot::get_probe>("probe"), ro_property<&ChatsRoot::get_chats>("chats")});
        return def.get();
    }
    sciter::om::hasset<ChatsProbe> probe;
    value chats;
};

class ChatsPageTest : public WebKitFixture {
protected:
    ChatsPageTest() : WebKitFixture(chatsPages, chatsPages_size) {}
};

TEST_F(ChatsPageTest, ThePageDrawsTheRecentChatsAndKeepsOneThatLeftTheList) {
    SignedInChat chat(*loop);
    FakeChatServer::Options options;
    options.uid = kMe;
    chat.startServer(options);
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    const auto& controller = chat.controller();
    auto* list = controller->chatsList();
    // Makes a record with the given members, has the list turn it into a chat and returns that
    // chat, or null if it is not a TeamChat. Both chats get the title "Room", so the page has to
    // tell them apart by id.
    const auto listChat = [&](const UCP::ChatID& id, uint32_t type, std::vector<uint64_t> members) {
        RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) record->info.members[uid] = UCC::MRSInfo{};
        record->info.profile.title = "Room";
        return dynamic_cast<Team::TeamChat*>(list->syncChatInfo(record.get()));
    };
    Team::TeamChat* room = listChat(UCP::ChatID((uint64_t(1) << 60) | 4, 5), 2, {kMe, kBob});
    Team::TeamChat* bob = listChat(UCP::ChatID(kMe, kBob), 1, {kMe, kBob});
    // Both pointers are used directly below, so a failed cast must end the test here.
    ASSERT_TRUE(room && bob);
    // Done before the lists are built, so the build already sees the room as a favourite. The
    // expected order below names the room first and Bob second.
    room->setFavorites(true, false);
    list->buildLists();

    sciter::om::hasset<ChatsRoot> root(new ChatsRoot(controller));
    // The two ids in the order the page should draw them, joined by a comma without a blank.
    root->probe->expected =
        Team::ChatUtils::CID_2_STR(room->info()->id().cid) + "," + Team::ChatUtils::CID_2_STR(bob->info()->id().cid);
    // Drops the chat itself, then takes it out of the list while the page still holds it. The
    // result comes from a lookup by id and not through bob, so it tells whether the list has
    // really let go of the chat.
    root->probe->actions["drop"] = [&] {
        static_cast<UCC::UI::AChat*>(bob)->drop();
        list->dropChat(bob);
        return list->findByChatID(UCP::ChatID(kMe, kBob)) == nullptr;
    };
    // Set before the window is made, so the page finds its objects when its script starts.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ChatsProbe& probe = *root->probe;

    const Rgb green{0, 160, 0}, blue{0, 0, 220}, orange{230, 120, 0};
    expectColours(hwnd, probe, "list", {{"chat0", green}, {"chat1", blue}});
    // After the drop the second chat is still drawn, but orange where it was blue. The first stays
    // green, so the change touches just the chat that left.
    expectColours(hwnd, probe, "held", {{"chat0", green}, {"chat1", orange}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // Each step must have noted its success. The absence of "fail:" notes alone would also hold
    // for a step that did not run.
    for (const char* name : {"recent", "error", "held"}) EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;

    // The window closes first, then the root is released and its last reference here dropped, and
    // the chat stops at the end, because the root's chat list object uses the chat's controller.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    chat.stop();
}

}  // namespace chats_page_test
