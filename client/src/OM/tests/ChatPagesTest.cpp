// The chat view in the main window under a private X server, over a real chat object of the team-chat controller
// signed in at the fake chat service, which keeps a history of 1,000 messages from Bob and answers its loads: the
// list's paging, its end state, new messages, selection, copying, the message menu, sending and the narrow and
// minimised views, checked by the page and on screen.
#include "OM/Chat/Chat.h"
#include "OM/Chat/ChatEventValues.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/chat/SignedInChat.h"

#include "WebKitFixture.h"
#include "XWindowFunctions.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace chat_pages_test {

using namespace cvn::testing;
namespace cw = cvn::testing::chatwire;
using Controller = Controllers::TeamChatController;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
// Messages are numbered 0 to 999 and named "m" plus the number, so the newest is m999.
constexpr uint32_t kHistory = 1000;
// Bob's messages are a minute apart, the newest a little before the test runs.
constexpr uint32_t kFirstSecond = 1766000000;

// The seconds fill the upper 32 bits and the lower half is fixed at 1, so comparing stamps orders
// messages by number. Message 1 has a stamp 60 seconds above that of message 0.
uint64_t stampOf(uint32_t i) { return (uint64_t(kFirstSecond + 60 * i) << 32) | 1; }

// A message of Bob's in the private chat, pushed or as part of a history answer.
cw::Packet bobSays(uint64_t stamp, const std::string& text, uint32_t flags = 0, uint32_t requestId = 0) {
    // With the default flags and request id of 0 this is a pushed message. A history answer passes
    // its own flags and the id of the request it belongs to.
    cw::Packet m = cw::make(18, 80, flags, requestId);
    cw::setU64(m, 16, kMe);
    cw::setU64(m, 24, kBob);
    cw::setU64(m, 48, kBob);
    cw::setU64(m, 56, stamp);
    cw::setU64(m, 64, stamp);
    m.body = cw::Body().str(15, text).bytes();
    return m;
}

// The service's history of the chat: loads before an anchor, answered at once or held until released.
class History {
public:
    // Picks up to count messages older than the anchor, newest first, then turns them round to
    // send the oldest first. With a count of 200, an anchor of 0 gives m800 to m999, and the stamp
    // of m800 as anchor then gives m600 to m799. It takes no lock: onLoad and release call it with
    // m_lock held, and that mutex is not recursive.
    std::vector<cw::Packet> answer(const cw::Packet& request) {
        uint64_t anchor = 0;
        uint32_t count = 0;
        for (const auto& e : request.entries()) {
            if (e.key == 19) anchor = e.asU64();
            if (e.key == 21) count = e.asU32();
        }
        // The answer travels on the request's channel.
        const uint32_t channel = request.channel() << 24;
        std::vector<cw::Packet> out;
        std::vector<uint32_t> found;
        // The decrement in the condition lets an unsigned index run from 999 down to 0 without
        // wrapping inside the body.
        for (uint32_t i = kHistory; i-- > 0 && found.size() < count;)
            if (anchor == 0 || stampOf(i) < anchor) found.push_back(i);
        std::reverse(found.begin(), found.end());
        for (uint32_t i : found)
            out.push_back(bobSays(stampOf(i), "m" + std::to_string(i),
                                  channel | uint32_t(cw::Response) | uint32_t(cw::History), request.requestId));
        // The closing packet carries the Last flag and goes after the messages. Its body gives the
        // number found and the oldest stamp sent, or 0 when nothing lies before the anchor.
        cw::Packet ok = cw::make(1, 0, channel | uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        ok.body = cw::Body().u32(1, uint32_t(found.size())).u64(11, found.empty() ? 0 : stampOf(found.front())).bytes();
        out.push_back(ok);
        return out;
    }
    // Connection thread.
    std::vector<cw::Packet> onLoad(const cw::Packet& request) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Noted before the hold check, so a held load shows up in counts() at once, although its
        // answer is still to come.
        for (const auto& e : request.entries())
            if (e.key == 21) m_counts.push_back(e.asU32());
        if (!m_hold) return answer(request);
        m_held.push_back(request);
        return {};
    }
    // Switching the hold off does not answer what is already held; that takes a call of release.
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = on;
    }
    // Returns the answers in the order the requests came and forgets the requests, so a second
    // call gives nothing. Sending the packets is left to the caller.
    std::vector<cw::Packet> release() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<cw::Packet> out;
        for (const auto& r : m_held)
            for (auto& p : answer(r)) out.push_back(std::move(p));
        m_held.clear();
        return out;
    }
    // Joins the counts with commas: a load of 200 followed by one of 50 reads "200,50".
    std::string counts() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string out;
        for (uint32_t c : m_counts) out += (out.empty() ? "" : ",") + std::to_string(c);
        return out;
    }

private:
    // Guards the fields below, which the connection thread uses in onLoad while the test and the
    // page's script use the other methods.
    std::mutex m_lock;
    bool m_hold = false;
    std::vector<uint32_t> m_counts;
    std::vector<cw::Packet> m_held;
};

// The meeting point of the page's script and the test. The page leaves notes that the test waits
// for, and polls shotTaken until the test has added a name to shots. Through act the page has the
// test's own code run in the middle of its sequence.
class ChatProbe : public sciter::om::asset<ChatProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // An unknown name gives false, just like an action that failed.
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    // The counts of the history loads the service was asked for, in order.
    std::string loads() { return history ? history->counts() : ""; }
    // Whether the chat counts as seen.
    bool visible() { return teamChat && (teamChat->flags() & UCC::UI::AChat::Visible) != 0; }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    value get_chat() { return chat; }
    value get_sms() { return sms; }
    std::string get_newest() { return "m" + std::to_string(kHistory - 1); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ChatProbe",
            {method<&ChatProbe::note>("note"), method<&ChatProbe::shotTaken>("shotTaken"),
             method<&ChatProbe::act>("act"), method<&ChatProbe::loads>("loads"),
             method<&ChatProbe::visible>("visible")},
            {ro_property<&ChatProbe::get_chat>("chat"), ro_property<&ChatProbe::get_newest>("newest"),
             ro_property<&ChatProbe::get_sms>("sms")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    // Both pointers are borrowed and null until the test sets them; loads() and visible() allow
    // for that.
    History* history = nullptr;
    Team::TeamChat* teamChat = nullptr;
    value chat;
    value sms;
};

// The global object of the page's scripts, through which they reach the probe.
class ChatRoot : public sciter::om::asset<ChatRoot> {
public:
    ChatRoot() : probe(new ChatProbe()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    std::string get_appName() { return "Corvana Test"; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {},
            {ro_property<&ChatRoot::get_probe>("probe"), ro_property<&ChatRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<ChatProbe> probe;
};

class ChatPagesTest : public WebKitFixture {
protected:
    ChatPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
};

TEST_F(ChatPagesTest, TheChatViewPagesSelectsAndSendsOverARealChat) {
    // Declared before the chat and its server, because the request handler uses it by reference
    // from the connection thread.
    History history;
    Controller::Environment env;
    // The controller's named events reach the page as the program's host sends them.
    env.values = OM::ChatUtils::teamChatEventValues();
    env.sendEvent = &raiseInPages;
    SignedInChat chat(*loop, std::move(env));
    FakeChatServer::Options options;
    options.uid = kMe;
    // Messages wait for their senders to be resolved.
    options.resolve = true;
    options.directory = {{"ann", kMe, "Ann Example"}, {"bob", kBob, "Bob Stone"}};
    FakeChatServer& server = chat.startServer(options);
    server.setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        // The fixed part is checked for being empty before its first byte is read. Requests that
        // do not match get an empty list from this handler.
        if (request.command == 24 && !request.fixed.empty() && uint8_t(request.fixed[0]) == 1)
            return history.onLoad(request);
        return {};
    });
    const auto& controller = chat.controller();
    Controllers::setTeamChatController(controller);
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
    RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBob), kMe}, 1));
    record->info.members[kMe] = UCC::MRSInfo{};
    record->info.members[kBob] = UCC::MRSInfo{};
    auto* bob = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(record.get()));
    ASSERT_NE(bob, nullptr);
    // The chats page opens a chat with its newest page loaded.
    bob->loadRecordsBefore(200);
    // Having no request pending is not enough, as that is also true when nothing was loaded; a
    // first message shows that the page arrived.
    ASSERT_TRUE(runUntil([&] { return !bob->hasPendingBeforeRequest() && bob->firstMessage(); }, 20))
        << "loads " << history.counts();

    // A text-message chat: its peer is a telephone number.
    constexpr uint64_t kPhonePeer = (uint64_t(1) << 56) | 15551234567ull;
    // Built just like Bob's record apart from the peer id, so it is the id alone that makes isSMS
    // true below.
    RefObj::Ptr<UCC::UI::AChatInfo> smsRecord(
        new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPhonePeer), kMe}, 1));
    smsRecord->info.members[kMe] = UCC::MRSInfo{};
    smsRecord->info.members[kPhonePeer] = UCC::MRSInfo{};
    auto* sms = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(smsRecord.get()));
    ASSERT_TRUE(sms && sms->isSMS());

    sciter::om::hasset<ChatRoot> root(new ChatRoot());
    ChatProbe& probe = *root->probe;
    probe.history = &history;
    probe.teamChat = bob;
    probe.chat = value::wrap_asset(new OM::Chat(bob));
    probe.sms = value::wrap_asset(new OM::Chat(sms));
    probe.actions["hold"] = [&] { return history.hold(true), true; };
    // The hold ends first, so a load that arrives in the meantime is answered directly and cannot
    // stay behind in the held list.
    probe.actions["release"] = [&] {
        history.hold(false);
        for (auto& p : history.release()) server.send(p);
        return true;
    };
    // Number 1005 lies after m999 in time, so the message belongs at the end of the list. The
    // history does not know it, since its answers stop at number 999.
    probe.actions["bob-says"] = [&] {
        server.send(bobSays(stampOf(kHistory + 5), "fresh from Bob"));
        return true;
    };
    // The root and the probe's fields have to be in place before the window loads the page, whose
    // scripts use them.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-chat.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    // These two need the X id of the window and so are added after it is made; until then act
    // answers false for their names.
    probe.actions["minimise"] = [&] { return xSetHidden(xvfb.display(), xid, true); };
    probe.actions["restore"] = [&] { return xSetHidden(xvfb.display(), xid, false); };

    const Rgb white{255, 255, 255}, selected{230, 238, 251}, jump{40, 90, 200};
    // The three calls follow the order in which the page reaches these states. In the last one the
    // message outside the selection must still be white.
    expectColours(hwnd, probe, "opened", {{"last", white}});
    expectColours(hwnd, probe, "scrolled", {{"jump", jump}});
    expectColours(hwnd, probe, "selected", {{"first", selected}, {"second", selected}, {"outside", white}});
    // A file dragged from another program onto the message list, with one of another machine.
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:drop"); }, kColourWaitSeconds));
    const auto boxes = reportedPageBoxes(probe.notes);
    // Asserted because at() below would throw if the page had not reported the box.
    ASSERT_EQ(boxes.count("drop"), 1u);
    // A writable array, since mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/cvn-chat-drop-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The space in the name appears as %20 in the dragged address, so the drop works only if the
    // address is decoded.
    const std::string dropped = std::string(folder) + "/notes one.txt";
    std::ofstream(dropped) << "hello";
    // This file does exist locally, so a drop that ignored the host name in its address would find
    // a real file and attach it.
    std::ofstream(std::string(folder) + "/other.txt") << "elsewhere";
    const auto& spot = boxes.at("drop");
    {
        // Aims at the middle of the box, given as left, top, width and height: a box of 100, 50,
        // 40, 20 is hit at 120, 60.
        cvn::testing::XFileDrag drag(xvfb.display(), xid, spot[0] + spot[2] / 2, spot[1] + spot[3] / 2,
                                     {"file://" + std::string(folder) + "/notes%20one.txt",
                                      "file://fileserver" + std::string(folder) + "/other.txt"});
        EXPECT_TRUE(runUntil([&] { return drag.step(); }, kColourWaitSeconds));
        EXPECT_TRUE(drag.accepted());
    }
    // Lets the page go on: it sees this name through shotTaken and can then check what the drop
    // did.
    probe.shots.push_back("drop");
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    // rfind with position 0 is a prefix test, giving 0 only for a note that starts with "fail:".
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // The names are required one by one because a check the page never reached leaves no "fail:"
    // note either. A new check in the page needs its name added here.
    for (const char* name :
         {"newest at the bottom", "the editor stays in the screen below a full list",
          "older records asked for once past the middle", "ten older at the top", "the one remaining record is offered",
          "another's message keeps the position", "one's own jumps to the end", "two messages selected and copied",
          "a press outside any text clears the selection", "a drag inside one message selects none", "the menu rules",
          "a file dropped from another program joins the editor's attachments",
          "attachments go first as a message of their own", "four typists", "narrow and back",
          "a minimised window hides the chat", "the search panel asks the chat and closes",
          "a text-message chat never searches", "closing saves no draft"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << all;
    }

    // The window closes before the global object is released. The values holding the chat objects
    // are emptied next, so that the probe has let go of them before the signed-in chat stops.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    probe.chat = value();
    probe.sms = value();
    root = nullptr;
    chat.stop();
    std::filesystem::remove_all(folder);
}

}  // namespace chat_pages_test
