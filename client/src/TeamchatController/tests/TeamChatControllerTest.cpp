/*
 * Builds a real TeamChatController around an Environment of small callbacks, each reading or
 * recording into a field of the fixture, and checks what comes out: events for the pages, signals,
 * notices, log lines and packets at a fake chat service. Time on the main loop moves when a test
 * calls beats() or loop.advance(), and the chat thread's timers follow teamClock. Work that
 * crosses threads needs pumpUntil(), which runs the loop in real time until a condition holds.
 * Derived fixtures add a signed-in user with message delivery, a real remote file manager, and a
 * ready private chat. Most cases are tables of rows that run in order against one controller, so a
 * row can inherit state from the one before it.
 */
#include "TeamchatController/TeamChatController.h"

#include "Meeting/Calls/IChatCall.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "OM/Chat/ChatEventValues.h"
#include "RemoteFile/RemoteFileManager.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/FileStorage/FileStorageClient.h"
#include "Teamchat/TeamChat.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Value.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace teamchatcontroller_test {

using Controller = Controllers::TeamChatController;
using cvn::mainloop::kSchedulerBeatPeriod;

// Hands the controller's calls to the main loop's queue instead of running them inline. Their
// effect shows once a test pumps the loop, which keeps the order the controller would meet when
// the chat thread reports to it.
class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// One thing the pages were told, in the order told. The error sound is stored as an event too,
// under the name "<error sound>" and with an undefined payload, so that one list also shows
// whether the sound came before or after an event.
struct Event {
    std::string name;
    sciter::value payload;
};

// A running chat call: records the events it is told, with the chat each names ("-" for none).
class RecordingChatCall final : public Meeting::IChatCall {
public:
    Team::TeamChat* chat() override { return ownChat; }
    void onChatStartCallFail(UCC::UI::ACallInfo*, unsigned code, const std::string& reason,
                             Team::TeamChat* chat) override {
        // Code and reason are joined into one string so that a table row can compare them at a
        // glance: code 7 with "no route" on the own chat is kept as "fail 7 no route own".
        record("fail " + std::to_string(code) + " " + reason, chat);
    }
    void onChatCallBusy(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("busy", chat); }
    void onChatCallStarted(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("started", chat); }
    void onChatCallRestarted(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("restarted", chat); }
    void onChatCallUpdated(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("updated", chat); }
    void onChatCallFinished(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("finished", chat); }
    void onChatCallDeclined(UCC::UI::ACallInfo*, Team::TeamChat* chat) override { record("declined", chat); }

    // Set this before raising events. It answers chat(), by which the controller can tell whose
    // call is running, and record() compares against it.
    Team::TeamChat* ownChat = nullptr;
    std::vector<std::string> told;

private:
    // Appends how the event named its chat: " own" for ownChat, " other" for a different chat, "
    // -" for null. The comparison with ownChat comes first, so while ownChat is still null a null
    // chat reads as " own" and not as " -".
    void record(const std::string& what, Team::TeamChat* chat) {
        told.push_back(what + (chat == ownChat ? " own" : chat ? " other" : " -"));
    }
};

// The desktop's side of the notices: records what is shown; a click opens the chat through the controller.
class RecordingNoticeCenter final : public Notifications::NotificationCenter {
public:
    void displayNotification(std::shared_ptr<Notifications::Notification> notification) override {
        // Keeps a copy of the notification, so a test can read its text, sound and chat id after
        // the queue has let go of the shared object.
        shown.push_back(*notification);
    }
    std::vector<Notifications::Notification> shown;
};

// Stands for the user's click on a notice. It holds the controller weakly, because the notice
// centre is a fixture member that outlives it: with a strong pointer, controller.reset() in
// TearDown would not end the controller until the click actions were dropped.
class OpenChatClicks final : public Notifications::ClickActions {
public:
    explicit OpenChatClicks(std::weak_ptr<Controllers::TeamChatController> controller)
        : controller(std::move(controller)) {}
    void showMainWindow() override {}
    void toggleAttendeeList() override {}
    bool isMeetingChatShown(const UCP::ChatID&) override { return false; }
    void toggleAttendeeChat() override {}
    void openChat(const UCP::ChatID& chatId) override {
        // A click after the controller has gone finds nothing to lock and does nothing.
        if (auto c = controller.lock()) c->openChat(chatId);
    }
    void showSettings(int) override {}

private:
    std::weak_ptr<Controllers::TeamChatController> controller;
};

// The controller on a manual-clock main loop with the application's beat, its "TEAM" thread and a fake chat
// service; the other controllers are played by the fields below.
class TeamChatControllerTest : public ::testing::Test {
protected:
    // The derived fixtures inherit this static function and gtest calls it for each suite that is
    // run, so initAll() can run several times in one process.
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        // Plays the application's scheduler beat. Work posted through async::post runs in
        // heartbit(), so it waits until a test advances the loop by at least one period. With no
        // active task the beat does nothing.
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        Team::TeamClientThread::setName("TEAM");
        // The manual clock is tied to the chat thread's io service, so the client's reconnection
        // delays pass when a test calls advance() on it and not by themselves. This is separate
        // from the main loop's clock: beats() does not move it.
        teamClock = std::make_unique<cvn::testing::ManualTimerQueue>(Team::TeamClientThread::instance()->ioService());
        Controller::Environment env;
        // Notices go through the real queue to the recording centre.
        Notifications::QueueServices queue;
        queue.allowed = [] { return true; };
        // The queue gets the address of a fixture member and does not own it. TearDown therefore
        // stops and releases the NotificationController before the members are destroyed.
        queue.center = [this]() -> Notifications::NotificationCenter* { return &noticeCenter; };
        notices = std::make_unique<Notifications::NotificationController>(queue);
        notices->start();
        // This callback and those after it capture the fixture and read its field when called. A
        // test can therefore change a field halfway, such as inConference or chatNotifications,
        // and the controller sees the new value at its next question without being rebuilt.
        env.notices.notifications = [this] { return notices.get(); };
        env.notices.chatNotifications = [this] { return chatNotifications; };
        env.notices.quietDuringMeetings = [this] { return quietDuringMeetings; };
        env.notices.meetingUnderWay = [this] { return meetingUnderWay; };
        env.notices.chatCommand = [this](Team::TeamChat*, const std::string& text) { return text == chatCommand; };
        // Plays the remote files' index: a storage id gives the chat and time stamp of its
        // message, and an id not in storedFiles gives nullopt, which the controller takes as an
        // unknown attachment.
        env.notices.attachment = [this](const std::string& sid) -> std::optional<Controller::StoredMessage> {
            const auto it = storedFiles.find(sid);
            if (it == storedFiles.end()) return std::nullopt;
            return it->second;
        };
        // The same lookup answers for preview pictures, so one storedFiles map holds storage ids
        // and picture addresses side by side, and a key placed there is found through both
        // callbacks.
        env.notices.linkPreview = env.notices.attachment;
        env.identity = [this] { return identity; };
        env.subscriptionCredentials = [this] { return subscription; };
        env.presenceServerUrl = [this] { return serverUrl; };
        env.loadConfigWanted = [this] { return loadConfig; };
        env.loadPresenceConfig = [this](std::function<void()> done) {
            // Counted when the controller asks and not when the answer comes, so a test can tell a
            // pending load (the counter is up, serverUrl unchanged) from a finished one.
            ++configLoads;
            // The configuration answers a beat later and stores its server address.
            async::post([this, done] {
                serverUrl = configuredUrl;
                done();
            });
        };
        env.sendEvent = [this](const std::string& name, const sciter::value& payload) {
            events.push_back({name, payload});
        };
        env.values = OM::ChatUtils::teamChatEventValues();
        // Stored among the events so that a failure can be checked as the pair "chat-add-fail",
        // "<error sound>" in that order.
        env.playErrorSound = [this] { events.push_back({"<error sound>", sciter::value()}); };
        env.clearAttachments = [this] { ++attachmentClears; };
        env.isLoggedIn = [this] { return loggedIn; };
        env.inMeeting = [this] { return inMeeting; };
        env.stopMeetingForRejoin = [this] { ++rejoins; };
        env.isInConference = [this] { return inConference; };
        env.guestSessionInfo = [this] { return guestInfo; };
        env.conferenceNumber = [this] { return conferenceNumber; };
        // Three answers matter here: a subscription id, a zero for an attendee known without one,
        // and nullopt for a session number that is not in the map. The attendee test depends on
        // the last two being different.
        env.attendeeSubscriptionId = [this](uint32_t sessionId) -> std::optional<uint64_t> {
            const auto it = attendees.find(sessionId);
            if (it == attendees.end()) return std::nullopt;
            return it->second;
        };
        env.chatCall = [this]() -> Meeting::IChatCall* { return runningChatCall; };
        env.meetingInMeeting = [this] { return inMeeting; };
        env.showMessagesScreen = [this] { ++messageScreens; };
        env.contactUnavailableChat = [this] { return unavailableChat; };
        env.setLastChat = [this](const std::string& id) { lastChat = id; };
        // With withPhone off the callback stays empty, which is how the controller learns that
        // there is no softphone. It is read here alone, so a test that changes it has to build the
        // controller again.
        if (withPhone) {
            env.lookupSMSNumber = [this](const std::string& number, auto done) {
                lookups.push_back(number);
                // The answer is parked instead of given, so a test can look at the state between
                // question and answer. Just the latest one is kept: a second lookup replaces the
                // first.
                pendingLookup = std::move(done);
            };
        }
        // Runs after the defaults are in place, so a derived fixture can replace any of them, and
        // before the Environment is moved into the controller, after which changes to env would
        // reach nobody.
        if (adjustEnvironment) adjustEnvironment(env);
        controller = std::make_shared<Controller>(std::move(env));
        // The listeners are connected before initialize(), so a reset or an unread count reported
        // during initialisation would be recorded as well.
        controller->signals.clientReset.connect([this] { ++resets; });
        controller->signals.unreadChatsChanged.connect([this](unsigned count) { unreadReports.push_back(count); });
        controller->initialize(&dispatcher);
        // Needs the finished controller, as the click actions take a weak pointer from it. That is
        // why it comes after make_shared and not with the other notice settings above.
        noticeCenter.setClickActions(std::make_shared<OpenChatClicks>(controller));
        Team::TeamClientThread::instance()->wait4Run();
    }
    void TearDown() override {
        // The order matters. The controller stops first, so that it starts nothing new; then the
        // chat thread ends; then the controller is cleaned up and released; after that go the
        // notices it could still have reached. The fake service goes near the end, since a client
        // may hold a connection to it until its own release.
        controller->stop();
        // The clock goes between the thread's end and its release, as it holds the thread's io context.
        Team::TeamClientThread::instance()->stop(true);
        teamClock.reset();
        controller->cleanup();
        controller.reset();
        noticeCenter.setClickActions(nullptr);
        notices->stop();
        notices.reset();
        Team::TeamClientThread::setName("");
        // Posted steps may still be waiting, such as a configuration answer that captured this
        // fixture. They are dropped here so that none runs in the next test against members that
        // are gone.
        async::force_clear();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    // Starts the fake service and points serverUrl at its port. The controller reads the address
    // through presenceServerUrl, so call this before connecting. The user id is set to 1001
    // whatever the caller's options say, because the chat ids and the user's own messages in these
    // tests are built on that number.
    void startServer(cvn::testing::FakeChatServer::Options options = {}) {
        options.uid = 1001;
        server = std::make_unique<cvn::testing::FakeChatServer>(options);
        serverUrl = "ws://127.0.0.1:" + std::to_string(server->port());
    }
    // Moves the main loop's clock by n scheduler periods, one at a time, so that a step which
    // posts another step gets it run at the next beat. Use it for posted work on the main loop;
    // for answers from the chat thread or the service use pumpUntil().
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(kSchedulerBeatPeriod);
    }
    // Runs what other threads post to the main loop until the condition holds, within a bound of real time.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        // Returns false when the bound passes first, so a caller has to check the result. Several
        // tests give a condition that stays false with a short bound, which turns this into a
        // plain wait that keeps the loop running.
        return cvn::testing::pumpUntil(loop, condition, bound);
    }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }
    // Looks through the events recorded since the last clear(), not at the present state. Clear
    // the list first when the question is about a new connection and not an earlier one; the tests
    // look for 5 once connected and for 0 after a drop.
    bool sawConnectionState(int state) const {
        for (const auto& e : events)
            if (e.name == "chat-connection-changed" && e.payload.get_item("state") == sciter::value(state)) return true;
        return false;
    }
    // Explicit credentials for connect(info, ...). Unlike connect() without arguments, which waits
    // for the next beat, this path has a client at once and, when no configuration has to be
    // loaded, also the connection settings.
    static Controller::ConnectInfo userInfo(const std::string& login, const std::string& token) {
        Controller::ConnectInfo info;
        info.login = login;
        info.token = token;
        info.withCredentials = true;
        return info;
    }
    // A complete set of session numbers. Setting conferenceId to 0 makes it incomplete, and the
    // controller then refuses to connect as a guest.
    static Controller::GuestSessionInfo aGuestSession() { return {77001, 42, 9, "guid-1"}; }

    // Set by a fixture's constructor: its changes to the environment before the controller is made.
    std::function<void(Controller::Environment&)> adjustEnvironment;
    // Declared ahead of the dispatcher, the clock, the server and the controller. Members are
    // destroyed in reverse order, so the loop is still there while those go.
    cvn::mainloop::TestMainLoop loop;
    MainLoopDispatcher dispatcher;
    std::unique_ptr<cvn::testing::ManualTimerQueue> teamClock;
    std::unique_ptr<cvn::testing::FakeChatServer> server;
    std::shared_ptr<Controller> controller;

    Controller::Environment::Identity identity;
    // Login and token from the subscription, in that order: the fallback used when the identity is
    // incomplete.
    std::optional<std::pair<std::string, std::string>> subscription;
    // The address the controller reads when it connects. It changes through startServer(), by a
    // test directly, or when the loaded configuration arrives and copies configuredUrl into it.
    std::string serverUrl;
    // What the configuration will say once it answers. Changing it has no effect until the
    // controller asks again, which is how a service that has moved is played.
    std::string configuredUrl;
    bool loadConfig = false;
    bool loggedIn = false;
    bool inMeeting = false;
    bool inConference = false;
    std::optional<Controller::GuestSessionInfo> guestInfo;
    int configLoads = 0, attachmentClears = 0, rejoins = 0, resets = 0;
    std::vector<unsigned> unreadReports;
    std::map<uint32_t, uint64_t> attendees;  // session id -> subscription id
    // Not owned. A test that points this at a local call has to set it back to null before that
    // local goes, because TearDown still runs the controller afterwards.
    Meeting::IChatCall* runningChatCall = nullptr;
    std::vector<Event> events;
    bool withPhone = true;
    int messageScreens = 0;
    std::optional<UCP::ChatID> unavailableChat;
    std::string lastChat;
    std::vector<std::string> lookups;
    // The softphone's answer, given when the test decides: formatted number, status text.
    std::function<void(const std::string&, const std::string&)> pendingLookup;

    // Notices and the remote files.
    RecordingNoticeCenter noticeCenter;
    std::unique_ptr<Notifications::NotificationController> notices;
    // The comparison is by exact case: "All" gives notices, while "all" and an empty string give
    // none and also keep the message out of the unread count.
    std::string chatNotifications = "All";
    bool quietDuringMeetings = false;
    bool meetingUnderWay = false;
    std::optional<uint64_t> conferenceNumber;
    // The one text the chat command accepts.
    std::string chatCommand = "/generate";
    // Storage id or preview address -> the message it belongs to.
    std::map<std::string, Controller::StoredMessage> storedFiles;
};

// Walks the choice of credentials. An identity counts as complete without its chat token: {"at",
// "rt", "sub-1", ""} still wins over the subscription and then yields no client. With the second
// string empty the identity is passed over, and sub-2 with ws-2 is used instead.
TEST_F(TeamChatControllerTest, TheUsersCredentialsComeFromTheIdentityOrElseTheSubscription) {
    struct Row {
        const char* what;
        Controller::Environment::Identity identity;
        std::optional<std::pair<std::string, std::string>> subscription;
        std::optional<std::pair<std::string, std::string>> expected;  // login, token
    };
    const Row rows[] = {
        {"complete identity", {"at", "rt", "sub-1", "ws-1"}, {{"sub-2", "ws-2"}}, {{"sub-1", "ws-1"}}},
        // A complete identity without a chat token wins over the subscription, and then nothing connects.
        {"identity without ws_token", {"at", "rt", "sub-1", ""}, {{"sub-2", "ws-2"}}, std::nullopt},
        {"no refresh token", {"at", "", "sub-1", "ws-1"}, {{"sub-2", "ws-2"}}, {{"sub-2", "ws-2"}}},
        {"no identity, no subscription", {}, std::nullopt, std::nullopt},
        {"subscription without token", {}, {{"sub-2", ""}}, std::nullopt},
    };
    startServer();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts without a client. Otherwise the client of the row before would still be
        // there, and the check that the connect waits for a beat would fail.
        controller->releaseClient();
        identity = row.identity;
        subscription = row.subscription;
        controller->connect();
        EXPECT_EQ(controller->teamClient(), nullptr) << "the connect waits for the next beat";
        beats(1);
        if (row.expected) {
            ASSERT_NE(controller->teamClient(), nullptr);
            const auto& settings = controller->lastConnectionInfo();
            EXPECT_EQ(settings.login, row.expected->first);
            EXPECT_EQ(settings.password, row.expected->second);
            EXPECT_TRUE(settings.registeredUser);
            EXPECT_EQ(settings.loginOptions, 3u);
            EXPECT_FALSE(controller->isGuestSession());
        } else {
            EXPECT_EQ(controller->teamClient(), nullptr);
        }
    }
}

TEST_F(TeamChatControllerTest, TheServiceAddressTakesTheUserOrGuestPathAsIs) {
    struct Row {
        std::string base;
        bool guest;
        std::string expected;
    };
    const Row rows[] = {
        {"ws://127.0.0.1:9", false, "ws://127.0.0.1:9/4u"},
        {"ws://127.0.0.1:9", true, "ws://127.0.0.1:9/4g"},
        {"ws://127.0.0.1:9/", false, "ws://127.0.0.1:9//4u"},
        {"", false, ""},
        {"", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base + (row.guest ? " guest" : " user"));
        serverUrl = row.base;
        if (row.guest) {
            controller->guestConnect(aGuestSession());
        } else {
            // The settings can be read right after this call, as loadConfig is off and there is
            // nothing to wait for.
            controller->connect(userInfo("sub-1", "ws-1"), {});
        }
        EXPECT_EQ(controller->lastConnectionInfo().url, row.expected);
        EXPECT_EQ(controller->lastConnectionInfo().registeredUser, !row.guest);
        EXPECT_EQ(controller->isGuestSession(), row.guest);
        // Without the release the next connect with the same login and token could keep this
        // client, and lastConnectionInfo() would still show the earlier address.
        controller->releaseClient();
    }
}

TEST_F(TeamChatControllerTest, AUserConnectsAtTheUserPathAndTheSameCredentialsKeepTheClient) {
    startServer();
    identity = {"at", "rt", "ann", "secret-token"};
    controller->start();
    beats(1);
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected(); }));
    ASSERT_FALSE(server->upgrades().empty());
    // The blank after the path is part of the search, so a longer path that merely begins with /4u
    // would not pass.
    EXPECT_NE(server->upgrades().front().find("GET /4u "), std::string::npos) << server->upgrades().front();
    EXPECT_TRUE(sawConnectionState(5));
    EXPECT_EQ(resets, 1);

    // The client's address is the proof of keeping: connecting again with the same identity must
    // leave this pointer and the reset count as they are.
    Team::TeamClient* first = controller->teamClient();
    controller->connect();
    beats(1);
    EXPECT_EQ(controller->teamClient(), first);
    EXPECT_EQ(resets, 1);

    // A guest always gets a new client, at the guest path.
    controller->guestConnect(aGuestSession());
    EXPECT_EQ(resets, 2);
    EXPECT_TRUE(controller->isGuestSession());
    // The kept user client may open its connection again meanwhile: the guest's is the one at the guest path.
    const auto atGuestPath = [&] {
        const auto upgrades = server->upgrades();
        // Skips the first upgrade, which was the user's. The check above for a non-empty list
        // makes begin() + 1 a valid position.
        return std::any_of(upgrades.begin() + 1, upgrades.end(),
                           [](const std::string& u) { return u.find("GET /4g ") != std::string::npos; });
    };
    EXPECT_TRUE(pumpUntil(atGuestPath));
}

// Three connects share one controller. The first makes a client and asks for the configuration,
// the second has the same credentials and asks for nothing, and the third has new credentials and
// asks again. configLoads therefore goes 1, 1, 2.
TEST_F(TeamChatControllerTest, TheConfigurationLoadsBeforeANewClientConnectsAndNotForAKeptOne) {
    loadConfig = true;
    configuredUrl = "ws://127.0.0.1:9";
    controller->connect(userInfo("sub-1", "ws-1"), {});
    // The client exists before its settings do. Until the configuration answers at the next beat,
    // lastConnectionInfo() is still blank.
    EXPECT_NE(controller->teamClient(), nullptr);
    EXPECT_EQ(configLoads, 1);
    EXPECT_EQ(controller->lastConnectionInfo().login, "") << "connects only once the configuration is in";
    beats(1);
    EXPECT_EQ(controller->lastConnectionInfo().url, "ws://127.0.0.1:9/4u");

    controller->connect(userInfo("sub-1", "ws-1"), {});
    EXPECT_EQ(configLoads, 1);

    // Released while the configuration loads: the late answer finds no client.
    controller->connect(userInfo("sub-2", "ws-2"), {});
    EXPECT_EQ(configLoads, 2);
    // The answer is already posted when the client goes. The two beats deliver it, and it must
    // neither fail nor bring a client back.
    controller->releaseClient();
    beats(2);
    EXPECT_EQ(controller->teamClient(), nullptr);
}

// The service goes away and comes back on another port, its old one taken meanwhile: the client's reconnections keep
// failing at the old address, and every third loss in a row asks the configuration again, which names the new one.
TEST_F(TeamChatControllerTest, AServiceBackOnAnotherPortIsFoundThroughTheConfigurationAndTheChatsStay) {
    loadConfig = true;
    startServer();
    // At first the configuration names the address already in use, so the first connection
    // succeeds and counts as one load.
    configuredUrl = serverUrl;
    controller->connect(userInfo("ann", "secret-token"), {});
    beats(1);
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected(); }));
    ASSERT_EQ(configLoads, 1);
    auto* clientBefore = controller->teamClient();

    cvn::testing::FakeChatServer::Options options;
    options.uid = 1001;
    // Started while the old service still holds its port, so the two are certain to have different
    // ones.
    cvn::testing::FakeChatServer moved(options);
    configuredUrl = "ws://127.0.0.1:" + std::to_string(moved.port());
    // Refusing comes before dropping. In the other order a quick reconnection could reach the old
    // service again, and the run of losses would be broken.
    server->setRefuseConnections(true);
    server->drop();
    // Counts the losses among the events recorded since the test began, which is why the list is
    // not cleared anywhere in this test.
    auto losses = [&] {
        return std::count_if(events.begin(), events.end(), [](const Event& e) {
            return e.name == "chat-connection-changed" && e.payload.get_item("state") == sciter::value(0);
        });
    };
    // The client's own delays between its attempts, on the chat thread's clock.
    const uint32_t delays[] = {1500, 6500};
    // Loss 1 is followed by a wait of 1500 and loss 2 by one of 6500, taken from delays[loss - 1].
    // At loss 3 the loop leaves before reading a third delay, since by then the controller itself
    // asks the configuration for the address.
    for (long loss = 1; loss <= 3; ++loss) {
        ASSERT_TRUE(pumpUntil([&] { return losses() >= loss; })) << loss;
        if (loss == 3) break;
        EXPECT_EQ(configLoads, 1) << "the configuration is asked again only at the third loss";
        // Armed once the loss has gone through the chat thread.
        pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        teamClock->advance(delays[loss - 1]);
    }
    // One beat delivers the posted configuration answer, which puts the new service's address into
    // serverUrl and lets the same client reconnect there.
    beats(1);
    EXPECT_EQ(configLoads, 2);
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected(); })) << ::testing::PrintToString(eventNames());
    EXPECT_EQ(moved.connections(), 1);
    EXPECT_EQ(controller->lastConnectionInfo().url, configuredUrl + "/4u");
    EXPECT_EQ(controller->teamClient(), clientBefore) << "the same client, with its chats, reconnects";
    EXPECT_EQ(resets, 1);
}

// Sign-out releases the client at once when no conference runs. Otherwise it waits: if the
// conference ends after 1 second the release follows, and if it still runs after 2 seconds the
// client is kept and a log entry says that the meeting has not ended.
TEST_F(TeamChatControllerTest, SignOutDuringAConferenceWaitsUpToTwoSeconds) {
    struct Row {
        const char* what;
        bool inConference;
        std::optional<std::chrono::milliseconds> endsAfter;
        bool released;
    };
    const Row rows[] = {
        {"no conference", false, std::nullopt, true},
        {"ends at 1 s", true, std::chrono::milliseconds(1000), true},
        {"runs past 2 s", true, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh capture for every row, so the message logged in one row cannot satisfy the check
        // of the next.
        cvn::testing::LogCapture log;
        serverUrl = "ws://127.0.0.1:9";
        controller->connect(userInfo("sub-1", "ws-1"), {});
        // The release at the end of the previous row has reported a zero of its own. Clearing here
        // leaves the reports of this sign-out alone.
        unreadReports.clear();
        inConference = row.inConference;
        controller->onLogInChange(false);
        if (row.inConference) {
            EXPECT_NE(controller->teamClient(), nullptr) << "kept while the conference runs";
            if (row.endsAfter) {
                loop.advance(*row.endsAfter);
                inConference = false;
            }
            // Long enough to carry both conference rows past the limit of two seconds: the one
            // that ended at 1000 ms has reached 3000 by now, the other 2000, and the beats run
            // what was posted at that point.
            loop.advance(std::chrono::milliseconds(2000));
            beats(2);
        }
        EXPECT_EQ(controller->teamClient() == nullptr, row.released);
        EXPECT_EQ(unreadReports, row.released ? std::vector<unsigned>{0} : std::vector<unsigned>{});
        EXPECT_EQ(log.contains(Log::FLT, "[teamchat] Meeting has not ended."), row.inConference && !row.released);
        if (row.inConference && row.released) {
            EXPECT_TRUE(log.contains(Log::EVT, "[teamchat] releaseClient after meeting has ended"));
        }
        // The row whose conference ran on still has its client. Both the flag and the client are
        // put back so that the next row starts clean.
        inConference = false;
        controller->releaseClient();
    }
}

// Goes through who gets a guest client. A session with a zero conference id and no session at all
// give none, a full session does. That client belongs to the meeting and goes with it, whereas a
// signed-in user's client stays when a meeting ends.
TEST_F(TeamChatControllerTest, MeetingGuestsConnectAndAreReleasedWhenTheMeetingEnds) {
    serverUrl = "ws://127.0.0.1:9";
    guestInfo = aGuestSession();
    guestInfo->conferenceId = 0;
    controller->onMeetingJoined();
    EXPECT_EQ(controller->teamClient(), nullptr) << "incomplete session numbers make no guest connection";

    guestInfo = std::nullopt;  // the host, or no conference
    controller->onMeetingJoined();
    EXPECT_EQ(controller->teamClient(), nullptr);

    guestInfo = aGuestSession();
    controller->onMeetingJoined();
    ASSERT_NE(controller->teamClient(), nullptr);
    EXPECT_TRUE(controller->isGuestSession());

    // A user who signs in meanwhile does not keep the guest's client.
    loggedIn = true;
    // The client is still there when the call returns, because the release is posted. Code that
    // needs it gone has to wait for the next beat.
    controller->onMeetingStatusChanged(false);
    EXPECT_NE(controller->teamClient(), nullptr) << "released at the next beat";
    beats(1);
    EXPECT_EQ(controller->teamClient(), nullptr);

    // A signed-in user's client outlives the meeting.
    controller->connect(userInfo("sub-1", "ws-1"), {});
    controller->onMeetingStatusChanged(false);
    beats(2);
    EXPECT_NE(controller->teamClient(), nullptr);
}

// Available (1) is replaced by busy (5) while a meeting runs and sent again at its end: a choice
// of 1 gives 1, 5, 1 on the wire. A choice of 3 is not covered by busy, so the meeting's start
// sends nothing, and the row sees 3 for the choice and 3 again at the end.
TEST_F(TeamChatControllerTest, AMeetingSendsAvailableAsBusyAndRestoresTheChoiceAtItsEnd) {
    struct Row {
        std::optional<int> chosen;
        std::vector<uint32_t> sent;  // statuses on the wire from the choice on
    };
    // The row without a choice has to stay first. The controller remembers a chosen status, so
    // after another row has called setOnlineStatus this state could not be reached again.
    const Row rows[] = {
        // A user who never chose is available as the connection said: busy while the meeting runs, available after.
        {std::nullopt, {5, 1}},
        {1, {1, 5, 1}},
        // Another choice is left alone while the meeting runs and sent again at its end.
        {3, {3, 3}},
    };
    startServer();
    controller->connect(userInfo("ann", "secret-token"), {});
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected(); }));
    // Reads the statuses from what the service received and not from the controller: packets of
    // command 6, with the status code at byte 36.
    auto statuses = [&] {
        std::vector<uint32_t> codes;
        for (const auto& packet : server->received())
            if (packet.command == 6) codes.push_back(packet.u32At(36));
        return codes;
    };
    // Signing in sends the status twice, at the login's answer and as the controller sees the connection: both are
    // at the service before a row counts what it sends.
    ASSERT_TRUE(pumpUntil([&] { return statuses().size() >= 2; }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen.value_or(-1));
        // The service's record keeps growing over the rows, so a row compares just the part after
        // this position.
        const size_t before = statuses().size();
        if (row.chosen) controller->setOnlineStatus(*row.chosen, "");
        inConference = true;
        controller->onMeetingStatusChanged(true);
        inConference = false;
        // Has to be set before the meeting's end is reported. The end of a meeting releases the
        // client when nobody is signed in, and the following rows need the connection.
        loggedIn = true;
        controller->onMeetingStatusChanged(false);
        EXPECT_TRUE(pumpUntil([&] { return statuses().size() >= before + row.sent.size(); }));
        const auto all = statuses();
        EXPECT_EQ(std::vector<uint32_t>(all.begin() + long(before), all.end()), row.sent);
    }
    beats(2);
    EXPECT_NE(controller->teamClient(), nullptr) << "a signed-in user's client stays";
}

// Signing in while in a meeting asks for the meeting to be stopped, once, and makes no client even
// after two beats. The callback here merely counts, so the test ends the meeting itself and signs
// in again, which then connects at the next beat.
TEST_F(TeamChatControllerTest, SignInDuringAMeetingStopsItForARejoin) {
    serverUrl = "ws://127.0.0.1:9";
    identity = {"at", "rt", "sub-1", "ws-1"};
    inMeeting = true;
    controller->onLogInChange(true);
    beats(2);
    EXPECT_EQ(rejoins, 1);
    EXPECT_EQ(controller->teamClient(), nullptr);

    inMeeting = false;
    controller->onLogInChange(true);
    beats(1);
    EXPECT_NE(controller->teamClient(), nullptr);
}

// A release with no client is silent. With one, it reports zero unread chats and clears the
// attachments once, so listeners can rely on the zero as a sign that a client has really gone.
TEST_F(TeamChatControllerTest, ReleaseWithoutAClientReportsNothing) {
    controller->releaseClient();
    EXPECT_TRUE(unreadReports.empty());
    EXPECT_EQ(attachmentClears, 0);
    controller->connect(userInfo("sub-1", "ws-1"), {});
    controller->releaseClient();
    EXPECT_EQ(unreadReports, std::vector<unsigned>{0});
    EXPECT_EQ(attachmentClears, 1);
}

// Checks the event names and the exact JSON, including the order of the keys. An empty payload
// string in a row stands for an undefined value, and an empty list of names means that nothing may
// be sent, as for an attendee change without a chat.
TEST_F(TeamChatControllerTest, EventsWithoutAChatCarryTheirPayloads) {
    struct Row {
        std::function<void(Controller&)> call;
        std::vector<std::string> names;
        std::string payload;  // of the first event, as JSON
    };
    const Row rows[] = {
        {[](Controller& c) { c.notify("x"); }, {"x"}, ""},
        {[](Controller& c) { c.notifyLoginRequired(); }, {"login-error"}, R"({"reason":"login-required"})"},
        {[](Controller& c) { c.notifyChatAddFail(true, "r", "c"); },
         {"chat-add-fail", "<error sound>"},
         R"({"isSMS":true,"reason":"r","cause":"c"})"},
        {[](Controller& c) { c.notifyChatsChange(3); }, {"chats-change"}, R"({"chatsCount":3})"},
        {[](Controller& c) { c.notifyChatsLoaded(4); }, {"more-chats-available"}, R"({"chatsCount":4})"},
        {[](Controller& c) { c.notifyConnectionChange(5); }, {"chat-connection-changed"}, R"({"state":5})"},
        {[](Controller& c) { c.notifyChatAttendeeChange(nullptr, "7"); }, {}, ""},
    };
    for (const Row& row : rows) {
        events.clear();
        row.call(*controller);
        ASSERT_EQ(eventNames(), row.names);
        // Leaves before events.front(), which may not be called on an empty list.
        if (events.empty()) continue;
        SCOPED_TRACE(row.names.front());
        if (row.payload.empty()) {
            EXPECT_TRUE(events.front().payload.is_undefined());
        } else {
            EXPECT_EQ(events.front().payload.to_json_literal(), row.payload);
        }
    }

    events.clear();
    controller->notifyUserChange(0);
    ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-user-change"});
    EXPECT_TRUE(events.front().payload.is_string()) << "a plain string, not a map";
    EXPECT_EQ(events.front().payload.get_chars(), Team::ChatUtils::UID_2_STR(0));
}

TEST_F(TeamChatControllerTest, ChatEventsNameTheChatAndTellThePagesBeforeTheSignal) {
    startServer();
    controller->connect(userInfo("ann", "secret-token"), {});
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected() && controller->chatsList(); }));
    // Chat infos are built by hand and given to the list as the service's data would be. The pair
    // 1001 and 2002 is the chat's id, and the 1001 after it is the user on whose side the chat is
    // seen.
    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, 2002), 1001}, 1));
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    ASSERT_NE(chat, nullptr);
    const std::string id = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);

    // Adding the chat to the list has already sent events of its own. They are dropped so that the
    // three calls below can be matched exactly.
    events.clear();
    controller->notifyChatMessagesChange(chat, 0, true, true);
    controller->notifyChatAttendeeChange(chat, "");
    controller->notifyMessageRecentChange(chat);
    ASSERT_EQ(eventNames(),
              (std::vector<std::string>{"chat-messages-change", "chat-attendee-change", "chat-message-recent-change"}));
    EXPECT_EQ(events[0].payload.to_json_literal(), R"({"id":")" + id + R"(","count":0,"top":true,"initial":true})");
    EXPECT_EQ(events[1].payload.to_json_literal(), R"({"chatId":")" + id + R"(","id":""})");
    EXPECT_TRUE(events[2].payload.is_undefined()) << "a chat without messages";

    events.clear();
    std::vector<std::string> seenBySlot;
    // The slot takes a snapshot of the events at the moment it is called. Finding "chat-add" in it
    // shows that the pages were told before the signal went out, which a check after the call
    // could not show.
    controller->signals.chatAdded.connect([&](Team::TeamChat* added, unsigned, bool started) {
        EXPECT_EQ(added, chat);
        EXPECT_TRUE(started);
        seenBySlot = eventNames();
    });
    controller->notifyChatAdd(chat, true);
    EXPECT_EQ(seenBySlot, std::vector<std::string>{"chat-add"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].payload.get_item("chat").is_map());
    EXPECT_EQ(events[0].payload.get_item("started"), sciter::value(true));
}

// Attendee and policy changes are passed on for the meeting's chat alone, so the test goes through
// three phases: before that chat is known, while it is known, and after the meeting's end. The
// first and last must be silent.
TEST_F(TeamChatControllerTest, TheMeetingChatHearsAttendeeAndPolicyChanges) {
    startServer();
    loggedIn = true;
    controller->connect(userInfo("ann", "secret-token"), {});
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected() && controller->chatsList(); }));
    // Session 9 belongs to subscriber 2002, session 10 is known with no subscription, and 11, used
    // further down, is not in the map.
    attendees = {{9, 2002}, {10, 0}};
    // Before the meeting's chat is known nothing is sent.
    events.clear();
    controller->onAttendeeChanged(9, 3);
    controller->onMeetingAttributeChanged(1);
    EXPECT_TRUE(events.empty());

    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, 2002), 1001}, 1));
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    ASSERT_NE(chat, nullptr);
    // Gives the chat a call that the user has joined. onMeetingJoined() picks the meeting's chat
    // by such a call, so the call has to be assigned before it is reported.
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
    call->setUserCallState(2);
    chat->assignCallInfo(call.get());
    controller->onMeetingJoined();
    ASSERT_EQ(controller->findMeetingChat(), chat) << "the chat whose call the user joined";
    const std::string chatId = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);

    struct Row {
        std::function<void(Controller&)> call;
        std::string sent;  // "": nothing
    };
    // An attendee is named by subscription id when there is one, so session 9 becomes the text
    // form of 2002. With a zero the session number itself is used, giving "10", and an unknown
    // session sends nothing. Changes 3, 15 and 16 are passed on and 4 is not; of the meeting
    // attributes, 1 and 3842 lead to an event and 3841 does not.
    const Row rows[] = {
        {[](Controller& c) { c.onAttendeeChanged(9, 3); },
         R"({"chatId":")" + chatId + R"(","id":")" + Team::ChatUtils::UID_2_STR(2002) + R"("})"},
        {[](Controller& c) { c.onAttendeeChanged(10, 15); }, R"({"chatId":")" + chatId + R"(","id":"10"})"},
        {[](Controller& c) { c.onAttendeeChanged(9, 16); },
         R"({"chatId":")" + chatId + R"(","id":")" + Team::ChatUtils::UID_2_STR(2002) + R"("})"},
        {[](Controller& c) { c.onAttendeeChanged(9, 4); }, ""},
        {[](Controller& c) { c.onAttendeeChanged(11, 3); }, ""},
        {[](Controller& c) { c.onMeetingAttributeChanged(1); }, "chat-change"},
        {[](Controller& c) { c.onMeetingAttributeChanged(3842); }, "chat-change"},
        {[](Controller& c) { c.onMeetingAttributeChanged(3841); }, ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        events.clear();
        rows[i].call(*controller);
        // The expected value has three forms: an empty string for silence, the plain word
        // "chat-change" for an event whose payload is compared loosely, and JSON for an exact
        // match.
        if (rows[i].sent.empty()) {
            EXPECT_TRUE(events.empty());
        } else if (rows[i].sent == "chat-change") {
            ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-change"});
            EXPECT_TRUE(events[0].payload.get_item("chat").is_map());
        } else {
            ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-attendee-change"});
            EXPECT_EQ(events[0].payload.to_json_literal(), rows[i].sent);
        }
    }

    // The meeting's end forgets its chat.
    controller->onMeetingStatusChanged(false);
    // The meeting's end may send events itself. They are cleared, so what is checked is the
    // silence after it.
    events.clear();
    controller->onAttendeeChanged(9, 3);
    EXPECT_TRUE(events.empty());
}

// A chat's call events reach the running chat call only when it is that chat's (an update whenever the meeting is
// in meeting, naming the meeting's chat; a start with its call's own chat, naming the chat); the pages read the
// chat again after every one.
TEST_F(TeamChatControllerTest, ChatCallEventsReachTheRunningCallOfThatChat) {
    startServer();
    controller->connect(userInfo("ann", "secret-token"), {});
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected() && controller->chatsList(); }));
    RefObj::Ptr<UCC::UI::AChatInfo> ownInfo(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, 2002), 1001}, 1));
    RefObj::Ptr<UCC::UI::AChatInfo> otherInfo(
        new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, 3003), 1001}, 1));
    auto* own = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(ownInfo.get()));
    auto* other = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(otherInfo.get()));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
    RecordingChatCall chatCall;
    // The running call belongs to the first chat, so events raised on the other chat must pass it
    // by, save for the two exceptions in the table.
    chatCall.ownChat = own;

    struct Row {
        const char* what;
        bool running;
        bool meetingInMeeting;
        std::function<void()> event;
        std::vector<std::string> told;
    };
    // A raw pointer for the row lambdas to use. The reference held in call keeps the object alive
    // until the end of the test.
    UCC::UI::TCCCallInfo* c = call.get();
    // The third argument of a start is the call's own chat. When the other chat reports a start
    // that carries own, the running call is told, and the chat it hears named is the one that
    // reported, hence "started other". An update in a meeting names the meeting's chat, which is
    // null here, hence "updated -".
    const Row rows[] = {
        {"finished, own chat", true, false, [&] { own->onCallFinished(c); }, {"finished own"}},
        {"finished, other chat", true, false, [&] { other->onCallFinished(c); }, {}},
        {"failed, own chat", true, false, [&] { own->onStartCallFail(c, 7, "no route"); }, {"fail 7 no route own"}},
        {"started, own chat", true, false, [&] { own->onCallStarted(c, nullptr); }, {"started -"}},
        {"started with its call chat", true, false, [&] { other->onCallStarted(c, own); }, {"started other"}},
        {"started, other chat", true, false, [&] { other->onCallStarted(c, nullptr); }, {}},
        {"updated in meeting", true, true, [&] { other->onCallUpdated(c); }, {"updated -"}},
        {"updated before the meeting", true, false, [&] { own->onCallUpdated(c); }, {}},
        {"no chat call", false, true, [&] { own->onCallFinished(c); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        chatCall.told.clear();
        events.clear();
        runningChatCall = row.running ? &chatCall : nullptr;
        inMeeting = row.meetingInMeeting;
        row.event();
        EXPECT_EQ(chatCall.told, row.told);
        // Holds for every row, also when no chat call runs or the event was not meant for it: the
        // pages read the chat again regardless of who else was told.
        ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-change"});
    }
    // The call object is a local and ends before TearDown runs, so the controller must no longer
    // be able to reach it.
    runningChatCall = nullptr;
}

// The chat and list handlers: which events reach the pages, in which order and with which keys, and which signals
// the other controllers hear.
TEST_F(TeamChatControllerTest, ChatAndListReportsReachThePagesInOrderWithTheirKeys) {
    startServer();
    controller->connect(userInfo("ann", "secret-token"), {});
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnected() && controller->chatsList(); }));
    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, 2002), 1001}, 1));
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    ASSERT_NE(chat, nullptr);
    const std::string id = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);
    int participantSignals = 0;
    std::vector<unsigned> unreadMessageSignals;
    controller->signals.participantsChanged.connect([&](Team::TeamChat* changed) {
        EXPECT_EQ(changed, chat);
        ++participantSignals;
    });
    controller->signals.unreadMessagesChanged.connect(
        [&](Team::TeamChat*, unsigned count) { unreadMessageSignals.push_back(count); });
    // A member with no user behind it. The payload then has an empty userId and self set to false,
    // the same as when the member itself is null.
    RefObj::Ptr<UCC::UI::AMember> userless(new UCC::UI::AMember(nullptr));

    struct Row {
        const char* what;
        std::function<void()> report;
        std::vector<std::string> events;
        std::string firstPayload;  // JSON of the first event's payload; "" when not compared
        int participantSignals;
    };
    const std::string member = R"({"chatId":")" + id + R"(","userId":"","self":false})";
    // The lists are exact and ordered. A change of members sends its own event first, then the
    // participants' event, then the general chat change, and raises participantsChanged once.
    // Marking everything read sends the unread count twice, both seen as one expected list.
    const Row rows[] = {
        {"member without a user added",
         [&] { chat->onMemberAdded(userless.get()); },
         {"chat-member-added", "chat-participants-change", "chat-change"},
         member,
         1},
        {"no member removed",
         [&] { chat->onMemberRemoved(nullptr); },
         {"chat-member-removed", "chat-participants-change", "chat-change"},
         member,
         1},
        {"title", [&] { chat->onTitleChanged(); }, {"chat-title-change", "chat-change"}, "", 0},
        {"history loaded",
         [&] { chat->onHistoryLoaded(0); },
         {"chat-messages-change", "unread-messages-count-change"},
         R"({"id":")" + id + R"(","count":0,"top":true,"initial":true})",
         0},
        {"history failed",
         [&] { chat->onLoadHistoryFailed(5, "gone"); },
         {"chats-load-error"},
         R"({"id":")" + id + R"(","code":5,"message":"gone"})",
         0},
        {"recent load failed",
         [&] { controller->chatsList()->onRecentLoadFail(7, "later"); },
         {"chats-load-failed"},
         R"({"code":7,"message":"later"})",
         0},
        {"all read",
         [&] { controller->resetUnreadChats(); },
         {"unread-chats-count-change", "unread-chats-count-change"},
         R"({"count":0})",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        participantSignals = 0;
        row.report();
        EXPECT_EQ(eventNames(), row.events);
        if (!row.firstPayload.empty() && !events.empty()) {
            EXPECT_EQ(events[0].payload.to_json_literal(), row.firstPayload);
        }
        EXPECT_EQ(participantSignals, row.participantSignals);
    }
    // The unread messages of a loaded history go to the pages and to the badge's listeners alike.
    events.clear();
    unreadMessageSignals.clear();
    // With nothing unread the count is still sent, as zero, to the pages and to the signal's
    // listeners. A badge depends on that zero to be taken away.
    controller->notifyUnreadMessagesChange(chat);
    ASSERT_EQ(eventNames(), std::vector<std::string>{"unread-messages-count-change"});
    EXPECT_EQ(events[0].payload.to_json_literal(), R"({"id":")" + id + R"(","count":0,"conference":false})");
    EXPECT_EQ(unreadMessageSignals, std::vector<unsigned>{0});
    EXPECT_EQ(controller->unreadChatsCount(), 0u);
}

// New messages, notices, placed chats, searches and the remote files' notices.

class TeamChatNoticeTest : public TeamChatControllerTest {
protected:
    // Connects and waits until both the chats list and the users list exist, then makes sure the
    // client knows its own user. Returns false on a timeout or without that user, so wrap it in
    // ASSERT_TRUE: setOwnStatus() and the user's own messages rest on it.
    bool connectAsAnn(cvn::testing::FakeChatServer::Options options = {}) {
        startServer(std::move(options));
        loggedIn = true;
        controller->connect(userInfo("ann", "secret-token"), {});
        if (!pumpUntil([&] { return controller->isConnected() && controller->chatsList() && controller->usersList(); }))
            return false;
        // The client and its users list learn the signed-in user as they do once the service has synchronised the
        // persona, which this service does not script.
        if (controller->myID() == 0) controller->teamClient()->setMyUID(1001);
        // Comes after setMyUID(), because the list can pick out the user's own entry only once the
        // client has the id.
        controller->usersList()->fixUpMe();
        return controller->usersList()->me() != nullptr;
    }
    Team::TeamChat* privateChatWith(uint64_t peer) {
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(peer));
    }
    // A meeting's chat in the conference list, active, for the conference of that number.
    Team::TeamChat* conferenceChat(uint64_t number) {
        auto* list = controller->teamClient()->conferenceChatList();
        if (!list) return nullptr;
        // A conference chat id carries 3 in its top four bits and the conference number below
        // them: 77001 gives 0x3000000000012CC9 as the first number. The controller compares that
        // number with conferenceNumber to tell whether the chat belongs to the meeting in
        // progress.
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID((uint64_t(3) << 60) | number, 5), 1001}, 4));
        auto* chat = dynamic_cast<Team::TeamChat*>(list->syncChatInfo(info.get()));
        if (chat) chat->setActiveFlag(true);
        return chat;
    }
    // Describes a message to deliver. The defaults are a live text from someone else, the case
    // that is counted and noticed, and the helpers below change one property at a time.
    struct Incoming {
        uint32_t type = UCC::UI::AMessage::Text;
        std::string text = "lunch?";
        std::string altText;
        uint32_t metaType = 0;
        bool mine = false;
        bool fromHistory = false;
    };
    static Incoming withType(uint32_t type) {
        Incoming m;
        m.type = type;
        return m;
    }
    static Incoming fromHistory() {
        Incoming m;
        m.fromHistory = true;
        return m;
    }
    static Incoming mine() {
        Incoming m;
        m.mine = true;
        return m;
    }
    static Incoming chatCallMessage() {
        Incoming m;
        m.metaType = 1;
        return m;
    }
    static Incoming altTextOnly(const std::string& altText) {
        Incoming m;
        // The text has to be emptied, since a notice falls back on the alternative text when there
        // is no other.
        m.text.clear();
        m.altText = altText;
        return m;
    }
    // A message of the chat's peer (or the user's own) put into the chat's history and reported as the chat model
    // reports one received.
    UCC::UI::AMessage* deliver(Team::TeamChat* chat, const Incoming& in) {
        UCC::UI::MessageInfo info;
        info.chat = chat;
        info.type = in.type;
        // The counter is raised first and then moved into the upper 32 bits, so the first message
        // gets 0x6000000100000000 and each later one a higher stamp. Two messages therefore have
        // different stamps, which the search by stamp depends on.
        info.time = ++lastStamp << 32;
        RefObj::Ptr<UCC::UI::AMessage> message(chat->createMessage(info));
        message->senderUid = in.mine ? 1001 : 2002;
        if (in.mine) message->flags |= UCC::UI::AMessage::Mine;
        message->text = in.text;
        message->altText = in.altText;
        message->metaType = in.metaType;
        auto& history = chat->messages().history();
        // Goes into the history before the report is made. The unread count and the lookup by
        // stamp work on the history, and the history also keeps the message alive once the local
        // reference here has ended.
        history.putMessage(message.get(), history.findPosition(message->ts), true);
        chat->onNewMessage(message.get(), in.fromHistory);
        return message.get();
    }
    // Changes the user's record directly, as if the status had come from the service, without
    // going through the controller's setOnlineStatus(). The assertion ends this helper and not the
    // calling test, so connectAsAnn() has to have succeeded beforehand.
    void setOwnStatus(int code) {
        UCC::UI::AUser* me = controller->usersList() ? controller->usersList()->me() : nullptr;
        ASSERT_NE(me, nullptr);
        me->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(code, "")));
    }
    // Leaves just the three events of a new message. A delivery can send others as well, and these
    // would make exact lists depend on things the rows are not about.
    std::vector<std::string> messageEvents() const {
        std::vector<std::string> names;
        for (const auto& e : events) {
            if (e.name == "chat-message-arrival" || e.name == "unread-messages-count-change" ||
                e.name == "chat-message-recent-change")
                names.push_back(e.name);
        }
        return names;
    }
    uint64_t lastStamp = 0x60000000;
};

TEST_F(TeamChatNoticeTest, ANewMessageReachesThePagesAndNoticesAsThePreferencesAndTheChatSay) {
    ASSERT_TRUE(connectAsAnn());
    // A counted message sends the unread count between its arrival and the change of the recent
    // message. An uncounted one sends the outer two, and one from history sends none of the three.
    const std::vector<std::string> counted = {"chat-message-arrival", "unread-messages-count-change",
                                              "chat-message-recent-change"};
    const std::vector<std::string> uncounted = {"chat-message-arrival", "chat-message-recent-change"};
    enum ChatKind { Private, ThisMeeting, OtherMeeting };
    struct Row {
        const char* what;
        std::function<void(Team::TeamChat*)> prepare;
        Incoming message;
        int messages;
        std::vector<std::string> events;
        int notices;
        bool audible;
        ChatKind kind;
    };
    // Puts the user into the chat's own call. That lifts the silence of a busy status: someone in
    // the call still gets notices of its chat.
    const auto joinCall = [](Team::TeamChat* chat) {
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
        RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
        call->setUserCallState(2);
        chat->assignCallInfo(call.get());
    };
    // Counting and noticing are separate decisions. A muted chat, a chat-call message and a busy
    // user are counted without a notice, while a chat on screen or another meeting's chat is
    // neither counted nor noticed. Quiet during meetings shows the notice without its sound. With
    // "First", the second message finds one unread already and sends just its arrival and the
    // recent change.
    const Row rows[] = {
        {"a text", {}, {}, 1, counted, 1, true, Private},
        {"a call record", {}, withType(UCC::UI::AMessage::Call), 1, counted, 1, true, Private},
        {"from history", {}, fromHistory(), 1, {}, 0, false, Private},
        {"the chat is on screen",
         [](Team::TeamChat* c) { c->setChatVisible(true); },
         {},
         1,
         uncounted,
         0,
         false,
         Private},
        {"a join", {}, withType(UCC::UI::AMessage::Join), 1, uncounted, 0, false, Private},
        {"notices are \"all\"",
         [this](Team::TeamChat*) { chatNotifications = "all"; },
         {},
         1,
         uncounted,
         0,
         false,
         Private},
        {"no notice setting",
         [this](Team::TeamChat*) { chatNotifications.clear(); },
         {},
         1,
         uncounted,
         0,
         false,
         Private},
        {"\"First\": the first unread one only",
         [this](Team::TeamChat*) { chatNotifications = "First"; },
         {},
         2,
         {"chat-message-arrival", "unread-messages-count-change", "chat-message-recent-change", "chat-message-arrival",
          "chat-message-recent-change"},
         1,
         true,
         Private},
        {"the user's own", {}, mine(), 1, uncounted, 0, false, Private},
        {"muted", [](Team::TeamChat* c) { c->setMuted(true, false); }, {}, 1, counted, 0, false, Private},
        {"a chat-call message", {}, chatCallMessage(), 1, counted, 0, false, Private},
        {"busy", [this](Team::TeamChat*) { setOwnStatus(5); }, {}, 1, counted, 0, false, Private},
        {"busy, in the chat's joined call",
         [&](Team::TeamChat* c) {
             setOwnStatus(5);
             joinCall(c);
         },
         {},
         1,
         counted,
         1,
         true,
         Private},
        {"no text: the alternative text", {}, altTextOnly("sent a file"), 1, counted, 1, true, Private},
        {"quiet in meetings, one under way",
         [this](Team::TeamChat*) { quietDuringMeetings = meetingUnderWay = true; },
         {},
         1,
         counted,
         1,
         false,
         Private},
        {"quiet in meetings, none under way",
         [this](Team::TeamChat*) { quietDuringMeetings = true; },
         {},
         1,
         counted,
         1,
         true,
         Private},
        {"another meeting's chat", {}, {}, 1, uncounted, 0, false, OtherMeeting},
        {"the chat of the meeting in progress", {}, {}, 1, counted, 1, true, ThisMeeting},
        {"busy, the chat of the meeting in progress",
         [this](Team::TeamChat*) { setOwnStatus(5); },
         {},
         1,
         counted,
         1,
         true,
         ThisMeeting},
    };
    // Raised before each use, so every row has a chat of its own (3001, 3002 and so on). Unread
    // messages, visibility or a joined call from one row cannot colour the next.
    uint64_t peer = 3000;
    uint64_t meeting = 77000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows' prepare functions change shared settings, so they are put back to the plain
        // case here before the row sets its own.
        chatNotifications = "All";
        quietDuringMeetings = meetingUnderWay = false;
        setOwnStatus(1);
        Team::TeamChat* chat = nullptr;
        if (row.kind == Private) {
            chat = privateChatWith(++peer);
            conferenceNumber.reset();
        } else {
            chat = conferenceChat(++meeting);
            // For another meeting's chat the number is moved away on purpose: the chat is for
            // 77001 while the meeting in progress is 78001.
            conferenceNumber = row.kind == ThisMeeting ? meeting : meeting + 1000;
        }
        ASSERT_NE(chat, nullptr);
        if (row.prepare) row.prepare(chat);
        events.clear();
        // The centre keeps all notices of the test, so a row is judged by how many were added
        // since this point.
        const size_t shownBefore = noticeCenter.shown.size();
        std::vector<bool> signalled;
        // The slot refers to locals of this round of the loop. The scoped connection cuts it off
        // at the end of the round, before those locals go.
        boost::signals2::scoped_connection heard =
            controller->signals.newMessage.connect([&](Team::TeamChat* c, UCC::UI::AMessage*, bool fromHistory) {
                EXPECT_EQ(c, chat);
                signalled.push_back(fromHistory);
            });
        for (int i = 0; i < row.messages; ++i) {
            deliver(chat, row.message);
            // A notice passes through the queue and is not shown within deliver(). The beats give
            // it time, also in the rows where none may appear.
            beats(2);
        }
        EXPECT_EQ(messageEvents(), row.events);
        EXPECT_EQ(signalled, std::vector<bool>(size_t(row.messages), row.message.fromHistory));
        // Fatal on purpose, since the next step reads the last notice and would otherwise look at
        // an earlier row's, or at an empty list.
        ASSERT_EQ(noticeCenter.shown.size(), shownBefore + size_t(row.notices));
        if (row.notices == 1) {
            const auto& notice = noticeCenter.shown.back();
            EXPECT_EQ(notice.text, row.message.text.empty() ? row.message.altText : row.message.text);
            EXPECT_EQ(notice.sound, row.audible);
            EXPECT_EQ(notice.chatId, chat->info()->id().cid);
            EXPECT_EQ(notice.action, 2) << "a click opens the chat";
        }
        for (const auto& e : events) {
            // The arrival carries the message as not loaded.
            if (e.name == "chat-message-arrival") {
                EXPECT_EQ(e.payload.get_item("loaded"), sciter::value(false));
            }
        }
        if (chat->isMuted()) chat->setMuted(false, false);
    }
}

TEST_F(TeamChatNoticeTest, ClickingANoticeOpensItsChat) {
    ASSERT_TRUE(connectAsAnn());
    Team::TeamChat* chat = privateChatWith(3500);
    ASSERT_NE(chat, nullptr);
    setOwnStatus(1);
    deliver(chat, {});
    beats(2);
    ASSERT_EQ(noticeCenter.shown.size(), 1u);
    events.clear();
    messageScreens = 0;
    // The click travels through the real chain: notice centre, click actions, controller. The
    // opening is posted, so the event and the stored last chat are there after the beats.
    noticeCenter.onNotificationClicked();
    beats(2);
    const std::string id = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);
    ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-open"});
    EXPECT_EQ(events[0].payload.get_item("chat").get_item("id"), sciter::value(id));
    EXPECT_EQ(lastChat, id);
    EXPECT_EQ(messageScreens, 1);
}

// Bob writes while Ann's connection is down: the service keeps his message and hands it over with the catch-up of
// her reconnection, its answer to the history sync. It reaches the pages as a new message, so that the chat she has
// open draws it, and it counts as unread.
TEST_F(TeamChatNoticeTest, AMessageWrittenWhileTheConnectionWasDownArrivesWithTheReconnection) {
    namespace wire = cvn::testing::chatwire;
    // These options let the fake service play a catch-up: it keeps messages, resolves users and
    // lets a private chat load its history.
    cvn::testing::FakeChatServer::Options options;
    options.keptMessages = 100;
    options.resolve = true;
    options.privateChatLoads = true;
    ASSERT_TRUE(connectAsAnn(options));
    Team::TeamChat* bob = privateChatWith(2002);
    ASSERT_NE(bob, nullptr);
    const uint64_t firstLogin = options.serverTime;
    // Her open chat has its history, as a chat on screen has.
    ASSERT_TRUE(pumpUntil([&] {
        const auto names = eventNames();
        return std::find(names.begin(), names.end(), "chat-messages-change") != names.end();
    })) << ::testing::PrintToString(eventNames());

    // Refusing first keeps the client out until the message has been placed, so the message can
    // reach it only through the reconnection.
    server->setRefuseConnections(true);
    server->drop();
    ASSERT_TRUE(pumpUntil([&] { return sawConnectionState(0); }));
    // Stamped after Ann's sign-in, which her catch-up starts from.
    const uint64_t stamp = ((firstLogin >> 32) + 60) << 32;
    // The message as the service would hold it, written into a packet by byte position: the chat's
    // two id numbers at 16 and 24, the sender at 48 and the stamp at 56 and 64. The same chat id
    // and stamp go into the kept entry below and have to agree with these.
    wire::Packet message = wire::make(18, 80);
    wire::setU64(message, 16, 1001);
    wire::setU64(message, 24, 2002);
    wire::setU64(message, 48, 2002);
    wire::setU64(message, 56, stamp);
    wire::setU64(message, 64, stamp);
    message.body = wire::Body().str(15, "written meanwhile").bytes();
    cvn::testing::FakeChatServer::Kept kept;
    kept.messages.push_back({1001, 2002, stamp, message.encode()});
    server->restore(kept);
    // The three times must be in order: first sign-in, message 60 later, second sign-in 120 later,
    // counted in the upper 32 bits. A message not later than the first sign-in would fall outside
    // the catch-up.
    server->setServerTime(((firstLogin >> 32) + 120) << 32);
    // The first connection's events go as well, so the state 5 looked for further down can only
    // come from the reconnection.
    events.clear();
    server->setRefuseConnections(false);

    auto arrived = [&] {
        for (const auto& e : events)
            if (e.name == "chat-message-arrival" && e.payload.get_item("text") == sciter::value("written meanwhile"))
                return true;
        return false;
    };
    // The reconnection waits on the chat thread's clock, armed once the loss has gone through that thread; the
    // catch-up follows the new sign-in.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    // Lets the first reconnection delay pass. Advanced before the timer is armed, the clock would
    // have nothing to fire, hence the short wait above.
    teamClock->advance(1500);
    EXPECT_TRUE(pumpUntil(arrived)) << ::testing::PrintToString(eventNames());
    EXPECT_TRUE(sawConnectionState(5));
    // Counts the history sync requests by command 24 with 3 in the low byte of the field at 16.
    // Taken as a copy, so that begin() and end() belong to the same list while the service may go
    // on receiving.
    const auto received = server->received();
    const auto syncs = std::count_if(received.begin(), received.end(), [](const wire::Packet& p) {
        return p.command == 24 && (p.u32At(16) & 0xFF) == 3;
    });
    EXPECT_EQ(syncs, 1) << "one catch-up for the reconnection";
    ASSERT_NE(bob->lastMessage(), nullptr);
    EXPECT_EQ(bob->lastMessage()->text, "written meanwhile");
    EXPECT_EQ(bob->messages().calcUnreadMessages(), 1u);
}

TEST_F(TeamChatNoticeTest, AConnectionLoadsRecentChatsIntoAnEmptyListAndSendsAvailableAgain) {
    {
        cvn::testing::LogCapture log;
        // The capture starts before connecting, because the load of recent chats is requested
        // during the connection and its log entry would otherwise be lost.
        ASSERT_TRUE(connectAsAnn());
        EXPECT_TRUE(pumpUntil([&] { return log.contains(Log::EVT, "load 30 recent chats"); }));
    }
    // Puts a chat into the list. From here on a connection finds the list filled and must not ask
    // for recent chats again.
    ASSERT_NE(privateChatWith(3600), nullptr);
    auto statuses = [&] {
        std::vector<uint32_t> codes;
        for (const auto& packet : server->received())
            if (packet.command == 6) codes.push_back(packet.u32At(36));
        return codes;
    };
    // Signing in sends the status twice, at the login's answer and as the controller sees the connection: both are
    // at the service before a row counts what it sends.
    ASSERT_TRUE(pumpUntil([&] { return statuses().size() >= 2; }));
    const std::string me = Team::ChatUtils::UID_2_STR(controller->myID());
    struct Row {
        int status;
        bool sentAgain;
    };
    // Just the available status is repeated at a connection. With 5 or 3 the service gets nothing,
    // and the pages hear of the connection alone.
    for (const Row& row : {Row{1, true}, Row{5, false}, Row{3, false}}) {
        SCOPED_TRACE(row.status);
        setOwnStatus(row.status);
        const size_t before = statuses().size();
        events.clear();
        cvn::testing::LogCapture log;
        // A reconnection: the list holds a chat.
        controller->teamClient()->onConnectionChanged(UCC::ConnectionState(5));
        loop.runPending();
        beats(1);
        EXPECT_FALSE(log.contains(Log::EVT, "recent chats")) << "a listed chat loads nothing";
        EXPECT_FALSE(log.contains(Log::PNC, "ignore recent request"));
        std::vector<std::string> expected;
        // When the status is sent again the pages hear of the user first and of the connection
        // second.
        if (row.sentAgain) expected.push_back("chat-user-change");
        expected.push_back("chat-connection-changed");
        EXPECT_EQ(eventNames(), expected);
        if (row.sentAgain) {
            EXPECT_EQ(events[0].payload, sciter::value(me));
            ASSERT_TRUE(pumpUntil([&] { return statuses().size() > before; }));
            EXPECT_EQ(statuses().back(), 1u);
        } else {
            EXPECT_EQ(statuses().size(), before);
        }
    }
}

TEST_F(TeamChatNoticeTest, EveryStatusSentTellsThePagesOfTheUsersChange) {
    ASSERT_TRUE(connectAsAnn());
    const std::string me = Team::ChatUtils::UID_2_STR(controller->myID());
    struct Row {
        const char* what;
        std::function<void()> step;
        bool told;
    };
    // The rows build on each other and cannot be reordered. The first choice is 1, so the
    // meeting's start sends busy and its end sends 1 again. The fourth row chooses 3, and for that
    // reason the next meeting's start sends nothing.
    const Row rows[] = {
        {"a chosen status", [&] { controller->setOnlineStatus(1, ""); }, true},
        {"available at a meeting's start", [&] { controller->onMeetingStatusChanged(true); }, true},
        {"the choice again at its end", [&] { controller->onMeetingStatusChanged(false); }, true},
        {"another choice", [&] { controller->setOnlineStatus(3, "away"); }, true},
        {"no busy for another choice", [&] { controller->onMeetingStatusChanged(true); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        row.step();
        std::vector<sciter::value> told;
        for (const auto& e : events) {
            if (e.name == "chat-user-change") told.push_back(e.payload);
        }
        // The client reports the user's own status change too.
        EXPECT_EQ(!told.empty(), row.told);
        for (const auto& user : told) EXPECT_EQ(user, sciter::value(me));
    }
}

TEST_F(TeamChatNoticeTest, APlacedChatIsAddedOnceAndItsTitleRunsAsAChatCommand) {
    ASSERT_TRUE(connectAsAnn());
    std::vector<std::pair<Team::TeamChat*, unsigned>> placed;
    controller->signals.chatPlaced.connect(
        [&](Team::TeamChat* chat, unsigned position) { placed.emplace_back(chat, position); });
    // Plays a chat that arrives from the service. The title is set before the list sees the info,
    // because it is the act of placing the chat that looks at the title for a command.
    const auto fromService = [&](uint64_t peer, uint32_t type, const std::string& title) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(1001, peer), 1001}, type));
        info->info.profile.title = title;
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    };
    struct Row {
        const char* what;
        std::function<Team::TeamChat*()> place;
        std::vector<std::string> events;
        bool started;
    };
    // Every row uses a new peer, since a chat already in the list would not be added a second
    // time. A chat started here carries started as true, one from the service as false, and a
    // title equal to the command also makes the pages read the messages again.
    const Row rows[] = {
        {"started here", [&] { return privateChatWith(3700); }, {"chat-add"}, true},
        {"from the service", [&] { return fromService(3701, 1, ""); }, {"chat-add"}, false},
        {"titled with the command",
         [&] { return fromService(3702, 2, "/generate"); },
         {"chat-add", "chat-messages-change"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        placed.clear();
        Team::TeamChat* chat = row.place();
        ASSERT_NE(chat, nullptr);
        std::vector<std::string> names;
        for (const auto& name : eventNames())
            if (name == "chat-add" || name == "chat-messages-change") names.push_back(name);
        EXPECT_EQ(names, row.events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].payload.get_item("started"), sciter::value(row.started));
        ASSERT_FALSE(placed.empty());
        // Compares the last signal, as the place that counts is the one the chat ended up in.
        EXPECT_EQ(placed.back(), std::make_pair(chat, unsigned(chat->position)));
    }

    // The chat pages' renames run as commands too.
    Team::TeamChat* chat = privateChatWith(3700);
    events.clear();
    // A text that is not the command returns false and tells the pages nothing, so the caller can
    // go on and treat it as an ordinary title.
    EXPECT_FALSE(controller->executeChatCommand(chat, "hello"));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(controller->executeChatCommand(chat, "/generate"));
    ASSERT_EQ(eventNames(), std::vector<std::string>{"chat-messages-change"});
    EXPECT_EQ(events[0].payload.to_json_literal(), R"({"id":")" + Team::ChatUtils::CID_2_STR(chat->info()->id().cid) +
                                                       R"(","count":0,"top":true,"initial":true})");
}

TEST_F(TeamChatNoticeTest, SearchReportsNameTheChatAndTheContent) {
    ASSERT_TRUE(connectAsAnn());
    Team::TeamChat* chat = privateChatWith(3800);
    ASSERT_NE(chat, nullptr);
    // The opening of the JSON, up to and including the comma after the id. The rows add their
    // remaining keys to it.
    const std::string id = R"({"id":")" + Team::ChatUtils::CID_2_STR(chat->info()->id().cid) + R"(",)";
    Team::TeamClient* client = controller->teamClient();
    const unsigned long long stamp = 0x5f00000000000012ull;
    struct Row {
        const char* what;
        std::function<void()> report;
        std::string event;
        std::string payload;
    };
    // The content type arrives as a number and leaves as a word: 1 is "message", 2 is "file", 3 is
    // "url", and a number without a word, such as 9, becomes "any". The stamp is sent as text and
    // not as a number.
    const Row rows[] = {
        {"finished", [&] { client->onTeamChatSearchFinished(chat, 3, 2); }, "chat-search-change",
         id + R"("count":3,"content":"file"})"},
        {"an unknown content type", [&] { client->onTeamChatSearchFinished(chat, 0, 9); }, "chat-search-change",
         id + R"("count":0,"content":"any"})"},
        {"failed", [&] { client->onTeamChatSearchFailed(chat, 5, "gone", 1); }, "chat-search-fail",
         id + R"("code":5,"message":"gone","content":"message"})"},
        {"history ready", [&] { client->onTeamChatSearchHistoryReady(chat, 2, stamp, 7, 3); },
         "chat-search-history-change",
         id + R"("index":2,"timestamp":")" + Team::ChatUtils::ID2STR(stamp) + R"(","count":7,"content":"url"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        row.report();
        ASSERT_EQ(eventNames(), std::vector<std::string>{row.event});
        EXPECT_EQ(events[0].payload.to_json_literal(), row.payload);
    }
    // A found message is a message from history to the listeners, and nothing to the pages.
    std::vector<bool> heard;
    controller->signals.newMessage.connect(
        [&](Team::TeamChat*, UCC::UI::AMessage*, bool fromHistory) { heard.push_back(fromHistory); });
    RefObj::Ptr<UCC::UI::AMessage> found(new UCC::UI::AMessage(UCC::UI::MessageInfo{}));
    events.clear();
    client->onTeamChatSearchNewMessage(chat, found.get(), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST_F(TeamChatNoticeTest, AttachmentAndPreviewNoticesReachOnlyAMessageStillThere) {
    ASSERT_TRUE(connectAsAnn());
    Team::TeamChat* chat = privateChatWith(3900);
    ASSERT_NE(chat, nullptr);
    UCC::UI::AMessage* message = deliver(chat, {});
    const UCP::ChatID id = chat->info()->id().cid;
    // One id for each way a lookup can end. The stamp raised by one belongs to no message, so the
    // chat is found and the message is null; a chat id not in the list gives two nulls, as does
    // the id that is not in this map at all.
    storedFiles = {{"held", {id, message->ts}},
                   {"message gone", {id, message->ts + 1}},
                   {"chat gone", {UCP::ChatID(1001, 9999), message->ts}}};
    struct Row {
        const char* sid;
        UCC::UI::AChat* chat;
        UCC::UI::AMessage* message;
    };
    const Row rows[] = {{"held", chat, message},
                        {"message gone", chat, nullptr},
                        {"chat gone", nullptr, nullptr},
                        {"unknown", nullptr, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sid);
        EXPECT_EQ(controller->messageByAttachmentSID(row.sid), std::make_pair(row.chat, row.message));
        events.clear();
        controller->notifyAttachmentChange(row.sid);
        controller->notifyAttachmentProgress(row.sid, 0.5);
        controller->notifyPreviewImageChange(row.sid);
        // A notice is sent only when the message itself was found. A chat without the message is
        // not enough, because the payload is built from the message.
        if (row.message) {
            ASSERT_EQ(eventNames(), (std::vector<std::string>{"chat-message-change", "chat-message-attachment-progress",
                                                              "chat-message-change"}));
            // These events carry loaded as true, unlike the arrival of a new message, which
            // carries false.
            for (const auto& e : events) EXPECT_EQ(e.payload.get_item("loaded"), sciter::value(true));
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
    events.clear();
    controller->notifyAttachmentUploadProgress(nullptr);
    EXPECT_TRUE(events.empty());
    // Without a client nothing is found.
    controller->releaseClient();
    EXPECT_EQ(controller->messageByAttachmentSID("held"),
              std::make_pair(static_cast<UCC::UI::AChat*>(nullptr), static_cast<UCC::UI::AMessage*>(nullptr)));
}

// The remote files: the real manager raises its signals into the controller; uploads go through the real file
// storage client to the storage service.

class TeamChatRemoteFilesTest : public TeamChatNoticeTest {
protected:
    // Set in the constructor because the base SetUp() uses it while building the controller,
    // before this class's own SetUp() goes on.
    TeamChatRemoteFilesTest() {
        adjustEnvironment = [this](Controller::Environment& env) {
            // The controller is built before the manager, so it gets a getter and not a pointer.
            // Until the manager has been made, the getter returns null.
            Controllers::useRemoteFiles(env, [this] { return manager.get(); });
            env.attachmentLoader = [this]() -> Team::AttachmentLoaderListener* { return &fileStorage; };
        };
    }
    void SetUp() override {
        TeamChatNoticeTest::SetUp();
        // The process id and the test's name keep runs side by side out of each other's files. A
        // folder left by an earlier run with the same name is removed first.
        dataFolder =
            std::filesystem::temp_directory_path() / ("cvn-tcrf-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dataFolder);
        std::filesystem::create_directories(dataFolder);
        RemoteFile::RemoteFileManager::Settings settings;
        settings.dataFolder = dataFolder;
        RemoteFile::RemoteFileManager::Environment env;
        env.storage = &fileStorage;
        // No attachment downloads here: none finds a downloader.
        env.attachments.downloaderFor = [](const UCP::ChatID&, uint64_t, uint32_t) -> UCC::UI::AttachmentDownloader* {
            return nullptr;
        };
        env.attachments.startTransfer = [](UCC::UI::AttachmentDownloader*, const std::string&, uint32_t,
                                           const std::string&) { return std::string(); };
        env.attachments.openFile = [](const std::string&) {};
        manager = std::make_shared<RemoteFile::RemoteFileManager>(settings, env);
        manager->initialize();
        manager->start();
        // The connections last as long as this vector holds them. Keep the result: dropping it
        // would cut the controller off from the manager at once.
        links = controller->followRemoteFiles(*manager);
        ASSERT_TRUE(pumpUntil([&] { return manager->paths().ready; }));
    }
    void TearDown() override {
        // The links go first, so that nothing the manager raises while stopping reaches the
        // controller. The manager itself is released after the base TearDown(), since the
        // controller may still ask for it while it is being cleaned up.
        links.clear();
        controller->stop();
        manager->stop();
        TeamChatNoticeTest::TearDown();
        manager.reset();
        std::filesystem::remove_all(dataFolder);
    }
    std::vector<sciter::value> payloadsOf(const std::string& name) const {
        std::vector<sciter::value> out;
        for (const auto& e : events) {
            if (e.name == name) out.push_back(e.payload);
        }
        return out;
    }

    // Declared before the manager, which is given its address, and therefore destroyed after it.
    FileStorage::FileStorageClient fileStorage;
    std::shared_ptr<RemoteFile::RemoteFileManager> manager;
    std::vector<boost::signals2::scoped_connection> links;
    std::filesystem::path dataFolder;
};

// Each signal reaches the pages as the event of the user or message it names, and only while that message is
// still there; a raw load and a file preview are not the chat pages' concern.
TEST_F(TeamChatRemoteFilesTest, TheManagersSignalsReachThePagesAsTheEventsOfTheirUserOrMessage) {
    ASSERT_TRUE(connectAsAnn());
    Team::TeamChat* chat = privateChatWith(3900);
    ASSERT_NE(chat, nullptr);
    UCC::UI::AMessage* message = deliver(chat, {});
    const UCP::ChatID id = chat->info()->id().cid;
    // The manager's own attachments name their chat and message: one of this message, one of a message not there.
    const auto follow = [&](const std::string& sid, uint64_t ts) {
        UCC::UI::AttachmentMessage::ItemInfo item;
        item.sid = sid;
        item.name = sid + ".txt";
        item.size = 10;
        item.status = UCC::UI::AttachmentMessage::Pending;
        return manager->startAttachment(item, id, ts, 0) != nullptr;
    };
    ASSERT_TRUE(follow("sid-1", message->ts));
    ASSERT_TRUE(follow("sid-gone", message->ts + 1));
    // A picture away from the storage host is registered and waits for the user's click.
    const std::string image = "http://127.0.0.1:9/p/shot.png";
    // The manager learns of the picture from the message's JSON, in which the address stands under
    // "img". Just a picture registered this way leads back to its message; another address on the
    // same host does not.
    manager->onTeamChatMessage(id, message->ts, R"({"urls":[{"url":"https://page.example/","img":")" + image + "\"}]}");
    ASSERT_NE(manager->getLinkPreviewFile(image), nullptr);
    auto& s = manager->signals;
    struct Row {
        const char* what;
        std::function<void()> raise;
        std::vector<std::string> events;
    };
    // The signals are raised by hand, so no transfer is needed. An avatar names a user and needs
    // no message, while attachment and preview signals have to find theirs. The file preview is
    // raised with the registered picture's address and still must stay silent.
    const Row rows[] = {
        {"avatar", [&] { s.avatarChanged(2002); }, {"chat-user-change"}},
        {"attachment", [&] { s.attachmentChanged("sid-1"); }, {"chat-message-change"}},
        {"attachment of a message gone", [&] { s.attachmentChanged("sid-gone"); }, {}},
        {"unknown attachment", [&] { s.attachmentChanged("sid-9"); }, {}},
        {"attachment progress", [&] { s.attachmentProgress("sid-1", 0.25); }, {"chat-message-attachment-progress"}},
        {"progress of an unknown attachment", [&] { s.attachmentProgress("sid-9", 0.25); }, {}},
        {"preview picture", [&] { s.linkPreviewChanged(image); }, {"chat-message-change"}},
        {"unregistered preview picture", [&] { s.linkPreviewChanged("http://127.0.0.1:9/p/other.png"); }, {}},
        {"upload without an uploader", [&] { s.attachmentUploadProgress(nullptr); }, {}},
        {"raw load", [&] { s.rawRequestCompleted(std::make_shared<RemoteFile::RawRequest>()); }, {}},
        {"file preview", [&] { s.filePreviewChanged(image); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        row.raise();
        ASSERT_EQ(eventNames(), row.events);
        if (row.events.empty()) continue;
        const sciter::value& payload = events.front().payload;
        if (row.events.front() == "chat-user-change") {
            EXPECT_EQ(payload, sciter::value(Team::ChatUtils::UID_2_STR(2002)));
        } else {
            EXPECT_EQ(payload.get_item("chatId"), sciter::value(Team::ChatUtils::CID_2_STR(id)));
            EXPECT_EQ(payload.get_item("text"), sciter::value(message->text));
            EXPECT_EQ(payload.get_item("loaded"), sciter::value(true));
        }
    }

    // Releasing the client lets the manager's attachments go.
    ASSERT_TRUE(follow("sid-2", message->ts));
    controller->releaseClient();
    EXPECT_EQ(manager->getAttachment("sid-2"), nullptr);
    // Dropped links: nothing more is heard.
    links.clear();
    // The release has sent events of its own. Without this the check that cut links are silent
    // would see those.
    events.clear();
    s.avatarChanged(2002);
    EXPECT_TRUE(events.empty());
}

// A file going up to the storage service: its message reaches the pages at the upload's steps, before the service
// has answered; a file too small for steps tells nothing.
TEST_F(TeamChatRemoteFilesTest, AnUploadTellsThePagesOfItsMessageWhileTheFileGoesUp) {
    cvn::testing::FakeStorageService storage;
    cvn::testing::FakeChatServer::Options options;
    options.storage = true;
    options.storageUrl = storage.baseUrl();
    options.storageContainer = storage.containerSid();
    options.storageToken = storage.token();
    ASSERT_TRUE(connectAsAnn(options));
    Team::TeamClient* client = controller->teamClient();
    // The storage address comes with the service's answers and not with the connection itself, so
    // an upload started earlier would have nowhere to go.
    ASSERT_TRUE(pumpUntil([&] { return client->storageInfo().baseAddress == storage.baseUrl(); }));
    Team::TeamChat* chat = privateChatWith(3900);
    ASSERT_NE(chat, nullptr);
    const sciter::value chatId(Team::ChatUtils::CID_2_STR(chat->info()->id().cid));
    struct Row {
        const char* what;
        size_t size;
        bool tellsProgress;
    };
    // Steps of 100000 bytes against the uploader's 32000-byte writes: some write ends in a step's last
    // twenty-first.
    const Row rows[] = {{"two megabytes", 2000000, true}, {"under twenty bytes", 19, false}};
    size_t uploads = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bytes = [&] {
            std::string b(row.size, '\0');
            // Makes the content depend on the position. i * 13 alone repeats every 256 bytes, but
            // i / 251 shifts the pattern: byte 0 is 0 and byte 256 is 1. A block written twice or
            // in the wrong place would therefore show in the comparison.
            for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 13 + i / 251);
            return b;
        }();
        const auto path = dataFolder / ("up-" + std::to_string(row.size) + ".bin");
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // and closed before the upload opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        const std::string text = std::string("the file of ") + row.what;
        events.clear();
        // Holding the answer freezes the upload after its last byte. Progress can then be seen
        // while the uploader is certain to be running still, instead of racing with its end.
        storage.holdUploadAnswers(true);
        UCC::UI::SendMessageRequest request;
        request.text = text;
        request.addAttachment(path.string(), "report.bin", UCC::UI::AttachmentMessage::File);
        chat->sendMessage(request);
        ASSERT_TRUE(storage.waitForHeldUpload());
        // The whole file is at the service, its answer held.
        if (row.tellsProgress) {
            ASSERT_TRUE(pumpUntil([&] { return !payloadsOf("chat-message-attachment-progress").empty(); }));
            EXPECT_EQ(client->uploadersRunning(), 1u) << "still going up";
        }
        storage.holdUploadAnswers(false);
        ASSERT_TRUE(pumpUntil([&] { return client->uploadersRunning() == 0; }));
        const auto progress = payloadsOf("chat-message-attachment-progress");
        EXPECT_EQ(!progress.empty(), row.tellsProgress);
        for (const auto& payload : progress) {
            EXPECT_EQ(payload.get_item("chatId"), chatId);
            EXPECT_EQ(payload.get_item("text"), sciter::value(text));
            EXPECT_EQ(payload.get_item("loaded"), sciter::value(true));
        }
        const auto stored = storage.uploads();
        // The expected number rises with each row, as the storage service keeps the uploads of the
        // whole test. The last entry is then this row's, and its second part holds the file's
        // bytes.
        ASSERT_EQ(stored.size(), ++uploads);
        ASSERT_EQ(stored.back().parts.size(), 2u);
        EXPECT_EQ(stored.back().parts[1].data, bytes);
    }
    EXPECT_TRUE(storage.violations().empty()) << storage.violations().front();
}

// Starting and opening chats.

class TeamChatStartTest : public TeamChatControllerTest {
protected:
    // Gives a signed-in connection with one private chat already listed, or null when the
    // connection did not come in time. The chat belongs to the list, so the pointer is not to be
    // used after a release of the client.
    Team::TeamChat* connectWithPrivateChat() {
        startServer();
        loggedIn = true;
        controller->connect(userInfo("ann", "secret-token"), {});
        if (!pumpUntil([&] { return controller->isConnected() && controller->chatsList(); })) return nullptr;
        // Started by the list itself, so that it exists before the controller is asked.
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(2002));
    }
};

TEST_F(TeamChatStartTest, StartsAndOpensSwitchToMessagesAndTellThePagesAfterTheCall) {
    Team::TeamChat* chat = connectWithPrivateChat();
    ASSERT_NE(chat, nullptr);
    const UCP::ChatID id = chat->info()->id().cid;
    const std::string idText = Team::ChatUtils::CID_2_STR(id);
    // A conference chat id with the same numbers: 3 in the upper four bits of byte 7 of the first number.
    const UCP::ChatID conferenceId(id.w[0] | (uint64_t(3) << 60), id.w[1]);
    ASSERT_TRUE(Team::ChatUtils::isConferenceChatId(conferenceId));

    struct Row {
        const char* what;
        std::function<Team::TeamChat*()> call;
        bool returnsChat;
        std::vector<std::string> eventsAfterBeat;
        std::string lastChat;
    };
    // Each call switches to the messages screen within itself, even when the chat is not found,
    // and sends its event from a posted step later. Opening a chat also stores it as the last one;
    // starting a chat does not.
    const Row rows[] = {
        {"private chat that exists", [&] { return controller->startPrivateChat(2002); }, true, {"chat-add"}, ""},
        {"open", [&] { return controller->openChat(id); }, true, {"chat-open"}, idText},
        {"open an unknown chat", [&] { return controller->openChat(UCP::ChatID(1001, 9999)); }, false, {}, ""},
        {"open a conference id looks only in the conference list",
         [&] { return controller->openChat(conferenceId); },
         false,
         {},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        messageScreens = 0;
        lastChat.clear();
        Team::TeamChat* result = row.call();
        EXPECT_EQ(result, row.returnsChat ? chat : nullptr);
        EXPECT_EQ(messageScreens, 1);
        // The caller gets its result before the pages hear anything, so a page never receives an
        // event for a call it is still waiting on.
        EXPECT_TRUE(events.empty()) << "nothing before the call has returned";
        beats(2);
        EXPECT_EQ(eventNames(), row.eventsAfterBeat);
        EXPECT_EQ(lastChat, row.lastChat);
    }
    events.clear();
    controller->startPrivateChat(2002);
    beats(2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].payload.get_item("started"), sciter::value(true));
    EXPECT_EQ(events[0].payload.get_item("chat").get_item("id"), sciter::value(idText));

    // A step whose chat went with the client does nothing.
    controller->openChat(id);
    // Both posted steps are waiting when the client and its chats go. They have to look the chat
    // up again when they run and not hold on to it, and the three beats give them the chance to do
    // so.
    controller->startPrivateChat(2002);
    controller->releaseClient();
    events.clear();
    beats(3);
    for (const auto& name : eventNames()) {
        EXPECT_NE(name, "chat-open");
        EXPECT_NE(name, "chat-add");
    }
}

// Without a client, starting a chat returns null and leaves the screen alone, while opening one
// switches to messages first and then returns null. No event follows and no last chat is stored in
// either case.
TEST_F(TeamChatStartTest, WithoutAClientNothingStartsAndOnlyOpeningSwitchesTheScreen) {
    EXPECT_EQ(controller->startPrivateChat(2002), nullptr);
    EXPECT_EQ(controller->startGroupChat({2002, 2003}, "room", nullptr), nullptr);
    EXPECT_EQ(messageScreens, 0);
    EXPECT_EQ(controller->openChat(UCP::ChatID(1001, 2002)), nullptr);
    EXPECT_EQ(messageScreens, 1);
    beats(2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(lastChat.empty());
}

TEST_F(TeamChatStartTest, AnSMSChatGoesAheadOnlyForAnAllowedFormattedNumber) {
    ASSERT_NE(connectWithPrivateChat(), nullptr);
    // The chat to be reused, stored by its digits. The last row's "+1 (555) 010.20-00" comes down
    // to the same 15550102000, so it has to lead to this chat and not to a second one.
    auto* existing = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startSMSChat("15550102000"));
    ASSERT_NE(existing, nullptr);
    ASSERT_TRUE(Team::ChatList::isSMSChat(existing));
    const std::string existingId = Team::ChatUtils::CID_2_STR(existing->info()->id().cid);

    struct Row {
        const char* what;
        std::string formatted, status;
        std::vector<std::string> events;
        std::string payload;  // of the first event; "" when not compared
        int screens;
    };
    // The status is split at the colons: "deny:blocked:more" gives the reason "deny" and the cause
    // "blocked", and the rest is dropped. "allow:ok" counts as allowed, but "allow" without a
    // formatted number still fails, with "allow" as the reason.
    const Row rows[] = {
        {"refused with a reason",
         "+15550102000",
         "deny:blocked:more",
         {"chat-add-fail", "<error sound>"},
         R"({"isSMS":true,"reason":"deny","cause":"blocked"})",
         0},
        {"empty status",
         "+15550102000",
         "",
         {"chat-add-fail", "<error sound>"},
         R"({"isSMS":true,"reason":"","cause":""})",
         0},
        {"allowed without a formatted number",
         "",
         "allow",
         {"chat-add-fail", "<error sound>"},
         R"({"isSMS":true,"reason":"allow","cause":""})",
         0},
        {"allowed with more text, written otherwise, reuses the chat",
         "+1 (555) 010.20-00",
         "allow:ok",
         {"chat-add"},
         "",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        events.clear();
        messageScreens = 0;
        // Emptied so that the check after the call proves that this row asked for a lookup, and
        // not that an earlier answer is still parked.
        pendingLookup = nullptr;
        controller->startSMSChat("555 0102000");
        ASSERT_TRUE(pendingLookup);
        EXPECT_TRUE(events.empty());
        // The softphone answers here. Nothing was sent before it, and the chat or the failure
        // follows within the next beats.
        pendingLookup(row.formatted, row.status);
        beats(2);
        EXPECT_EQ(eventNames(), row.events);
        if (!row.payload.empty() && !events.empty()) {
            EXPECT_EQ(events[0].payload.to_json_literal(), row.payload);
        }
        if (row.events == std::vector<std::string>{"chat-add"}) {
            EXPECT_EQ(events[0].payload.get_item("chat").get_item("id"), sciter::value(existingId));
        }
        EXPECT_EQ(messageScreens, row.screens);
    }

    // A number with no chat yet: the list starts one.
    const auto smsChats = [&] {
        int n = 0;
        // Walks the list's chain of chats and matches on part of the number, so it finds the chat
        // whether or not the country code was stored with it.
        for (UCC::UI::AChat* c = controller->chatsList()->head(); c; c = c->next) {
            if (Team::ChatList::isSMSChat(c) && c->peerPstnNumber().find("5550103000") != std::string::npos) ++n;
        }
        return n;
    };
    ASSERT_EQ(smsChats(), 0);
    controller->startSMSChat("5550103000");
    ASSERT_TRUE(pendingLookup);
    pendingLookup("+15550103000", "allow");
    beats(2);
    EXPECT_EQ(smsChats(), 1);

    // Signed out: login required at once, and the later answer is not used.
    loggedIn = false;
    events.clear();
    lookups.clear();
    // The number goes to the lookup although nobody is signed in, and the login error is sent
    // within the call. When the answer comes later it must add neither a chat nor a second error.
    controller->startSMSChat("5550104000");
    EXPECT_EQ(lookups, std::vector<std::string>{"5550104000"}) << "the lookup still runs";
    EXPECT_EQ(eventNames(), std::vector<std::string>{"login-error"});
    pendingLookup("+15550104000", "allow");
    beats(2);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"login-error"});
}

TEST_F(TeamChatStartTest, WithoutASoftphoneAnSMSChatFailsWithoutReason) {
    withPhone = false;
    // The callbacks are fixed when the controller is built, so the fixture is taken down and set
    // up again with the softphone left out. gtest calls TearDown() once more at the end, which
    // pairs with this second SetUp().
    TearDown();
    SetUp();
    loggedIn = true;
    controller->startSMSChat("5550102000");
    beats(2);
    ASSERT_EQ(eventNames(), (std::vector<std::string>{"chat-add-fail", "<error sound>"}));
    EXPECT_EQ(events[0].payload.to_json_literal(), R"({"isSMS":true,"reason":"","cause":""})");
}

TEST_F(TeamChatStartTest, TheContactUnavailableMessageGoesToThatContactsChat) {
    Team::TeamChat* chat = connectWithPrivateChat();
    ASSERT_NE(chat, nullptr);
    struct Row {
        const char* what;
        std::optional<UCP::ChatID> unavailable;
        std::string text;
        bool sent;
        bool warned;
    };
    // The sending row stays last. Whether a message was sent is read from the chat's whole
    // history, so a message sent by an earlier row would be found again in the later ones.
    const Row rows[] = {
        {"no unavailable contact", std::nullopt, "call me back", false, false},
        {"empty text", chat->info()->id().cid, "", false, false},
        {"unknown chat", UCP::ChatID(1001, 9999), "call me back", false, true},
        {"the contact's chat", chat->info()->id().cid, "call me back", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        unavailableChat = row.unavailable;
        messageScreens = 0;
        cvn::testing::LogCapture log;
        // The screen changes in every case, also when there is no contact, no text or no such
        // chat. The warning is kept for the one case in which a contact was named and its chat
        // could not be found.
        controller->sendContactUnavailableMessage(row.text);
        EXPECT_EQ(messageScreens, 1);
        EXPECT_EQ(log.contains(Log::WRN, "[teamchat] Can't find chat"), row.warned);
        // Sent or waiting for the chat to be confirmed, the message is the chat's.
        bool sent = false;
        auto& history = chat->messages().history();
        // Two chains are searched, because a message can stand among the sent ones or among those
        // still pending.
        for (auto* m = history.first; m; m = m->next) sent = sent || m->text == "call me back";
        for (auto* m = history.firstPendingMessage(); m; m = m->next) sent = sent || m->text == "call me back";
        EXPECT_EQ(sent, row.sent);
    }
}

// The phone book's arrival and a change of language each take every chat's name again; the pages are not told.
TEST_F(TeamChatStartTest, ThePhoneBookAndTheLanguageRenameEveryChatQuietly) {
    std::map<std::string, std::string> book;
    Team::ChatUtils::NameSources sources;
    // Looks a number up in the local map and returns an empty string when it is not there, in
    // which case the chat shows its number alone.
    sources.phoneContactName = [&book](const std::string& number) {
        const auto it = book.find(number);
        return it == book.end() ? std::string() : it->second;
    };
    Team::ChatUtils::setNameSources(std::move(sources));
    struct ResetNames {
        // The name sources are shared by the whole program and refer to the local map. The
        // destructor takes them out on every way out of the test, a failed assertion included, and
        // as this object is declared after the map it runs while the map still exists.
        ~ResetNames() { Team::ChatUtils::resetNameSources(); }
    } resetNames;
    // Without a client there is nothing to rename.
    controller->onLangChanged();
    ASSERT_NE(connectWithPrivateChat(), nullptr);
    auto* first = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startSMSChat("15550102000"));
    auto* second = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startSMSChat("15550103000"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // With an empty book the main name is the formatted number. Once a contact is found, the
    // contact takes the main place and this same text moves to the additional one.
    const std::string firstNumber = first->name().main;
    const std::string secondNumber = second->name().main;
    ASSERT_FALSE(firstNumber.empty());
    EXPECT_EQ(first->name().additional, "");

    struct Row {
        const char* what;
        std::function<void()> handler;
        std::string contact;
    };
    // A failed load of the phone book renames the chats as well, and so does a change of language.
    const Row rows[] = {
        {"the phone book loaded", [&] { controller->onPhoneContactsLoaded(true); }, "Bea Phone"},
        {"the phone book failed", [&] { controller->onPhoneContactsLoaded(false); }, "Bea Mobile"},
        {"the language changed", [&] { controller->onLangChanged(); }, "Bea Handy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The contact's name changes in every row. A handler that did not ask for the names again
        // would leave the previous row's name standing and fail the check.
        book[first->peerPstnNumber()] = row.contact;
        events.clear();
        row.handler();
        EXPECT_EQ(first->name().main, row.contact);
        EXPECT_EQ(first->name().additional, firstNumber);
        // A number the book does not hold keeps its number alone.
        EXPECT_EQ(second->name().main, secondNumber);
        EXPECT_EQ(second->name().additional, "");
        EXPECT_TRUE(events.empty()) << eventNames().front();
    }
}

}  // namespace teamchatcontroller_test
