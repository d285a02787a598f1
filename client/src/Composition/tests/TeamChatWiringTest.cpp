/*
 * Checks that the functions of the team chat controller's environment, as the composition root
 * builds them, end at the modules that should answer them, and that the composed controller lives
 * only as long as the set that owns it. Some tests call the environment directly over fake meeting
 * objects, one walks the environment member by member in a composed application, and the last two
 * run a sign-in and a quit against local servers. They share process-wide state such as the
 * registry, the preferences and the async task list, so the composed tests set up, clean up and
 * reset in a fixed order. Asynchronous work moves on when a test pumps the main loop and calls
 * async::heartbit.
 */
#include "Composition/TeamChatWiring.h"

#include "Account/Records/Credentials.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiring.h"
#include "Composition/MeetingWiringParts.h"
#include "Composition/NotificationsWiring.h"
#include "Composition/PhoneWiring.h"
#include "Contacts/ContactsController.h"
#include "I18n/II18nController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/AttentionController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Phone/IPhoneController.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "Update/UpdateManager.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/TestPictures.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "MeetingAtTheBridge.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program's environment of the controller over a meeting controller of the test's, which chooses the running
// conference.
class TeamChatWiringTest : public ::testing::Test {
protected:
    // The member initialisers have already built both fakes, so this only links them. A test
    // therefore starts with a conference running but without an attendee manager, which is the
    // state its first expectation needs.
    void SetUp() override { meeting->conference = conference; }
    // The manager is stopped before it is let go, and the null check covers a test that ended
    // before it set one. The loop runs last, so that tasks already posted are run while the fakes
    // still exist.
    void TearDown() override {
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        loop.runPending();
    }

    // The order of these members matters: the fakes are constructed from the log, so it has to be
    // declared before them, and the loop, declared first, is destroyed last.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
};

// The team chat hears the running conference's attendee changes and reads their subscription ids from its
// attendee manager.
TEST_F(TeamChatWiringTest, TheTeamChatFollowsTheConferencesAttendees) {
    // The environment takes a function that returns the meeting, not the meeting itself. The
    // lambda owns a share of the fake, so the fake stays alive for as long as the environment
    // does.
    const auto env = Controllers::programTeamChatEnvironment(
        [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); });
    // The test stops here if either function is unset, because the lines below call both.
    ASSERT_TRUE(env.connectAttendeeChanged);
    ASSERT_TRUE(env.attendeeSubscriptionId);
    // Without a manager there is no signal to listen to. The environment must still return
    // normally, with a connection that reports itself as not connected.
    EXPECT_FALSE(env.connectAttendeeChanged([](uint32_t, int) {}).connected()) << "no attendee manager yet";

    auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(41),
                                                                        std::list<rz::types::SessionId>{});
    manager->start(false);
    conference->attendeeManager = manager;
    // Declared after the manager, so it disconnects before this test's share of the manager goes,
    // and before TearDown stops the manager.
    boost::signals2::scoped_connection connection = env.connectAttendeeChanged([](uint32_t, int) {});
    EXPECT_TRUE(connection.connected());
    // The manager was given no attendees, so 99 is unknown to it. The answer has to be an empty
    // optional and not a zero that could pass for an id.
    EXPECT_EQ(env.attendeeSubscriptionId(99), std::nullopt) << "no such attendee";
}

// A private chat of a UI client that never connects, a message in it and the peer's user record.
struct DetachedChat {
    // The least a concrete client needs: it makes personas and passes calls to the main thread.
    // Connection changes and errors are ignored, because the records are only read and no
    // connection is opened.
    class Client final : public UCC::UI::AClient {
    public:
        explicit Client(boost::asio::io_context& io) : AClient(io, 0, "") {}
        UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
        // The call is posted to the main thread's queue and not run on the spot, so it takes
        // effect only when the test's loop is pumped.
        void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
        void onConnectionChanged(UCC::ConnectionState) override {}
        void onError(UCC::Error*) override {}
    };
    // The checks of the walk repeat these numbers as literals: the chat id is built from 1001 and
    // 2002, and the sender and the user must read as "2002". A change here has to be made there
    // too.
    static constexpr uint64_t kMe = 1001, kPeer = 2002;
    // Each step needs the one before it. The processor must be running before a client is built on
    // its io service, and the client must be initialised with its own user id before its main
    // persona is handed to the chat.
    DetachedChat() {
        team.start();
        team.wait4Run();
        client = std::make_unique<Client>(team.ioService());
        client->init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
        chat = new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr);
        UCC::UI::MessageInfo m;
        // Two numbers share one 64-bit value: 1700000000 in the upper 32 bits and 3 in the lower.
        // The cast comes before the shift because shifting a 32-bit value by 32 places is
        // undefined.
        m.time = (uint64_t(1700000000) << 32) | 3;
        message = new Team::TeamChatMessage(m);
        message->text = "walk text";
        message->senderUid = kPeer;
        RefObj::Ptr<UCC::UI::AUserInfo> peerInfo(new UCC::UI::AUserInfo(kPeer));
        peer = new UCC::UI::AUser(peerInfo.get(), nullptr, kMe);
    }
    // Undoes the constructor in reverse. The records are released while the client still exists,
    // the client is destroyed and freed while its processor still runs, and only then is the
    // processor stopped.
    ~DetachedChat() {
        chat = nullptr;
        message = nullptr;
        peer = nullptr;
        client->destroy();
        client.reset();
        team.stop(true);
    }
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<Client> client;
    RefObj::Ptr<Team::TeamChat> chat;
    RefObj::Ptr<Team::TeamChatMessage> message;
    RefObj::Ptr<UCC::UI::AUser> peer;
};

using cvn::testing::controllersOnly;
using cvn::testing::installEmptyPreferences;

// A chat call and a softphone call the test's meeting controller answers; they are only handed on.
class WalkChatCall final : public Meeting::IChatCall {
public:
    // The chatCall check compares only the object's address with what the environment returns, so
    // the methods need to do nothing.
    Team::TeamChat* chat() override { return nullptr; }
    void onChatStartCallFail(UCC::UI::ACallInfo*, unsigned, const std::string&, Team::TeamChat*) override {}
    void onChatCallBusy(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
    void onChatCallStarted(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
    void onChatCallRestarted(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
    void onChatCallUpdated(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
    void onChatCallFinished(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
    void onChatCallDeclined(UCC::UI::ACallInfo*, Team::TeamChat*) override {}
};
// The calls.hasSoftPhoneCall check points the fake meeting at one of these and expects true, then
// clears the pointer and expects false. The id and the null controllers are there only to make the
// class complete.
class WalkSoftPhoneCall final : public Meeting::ISoftPhoneCall {
public:
    uint64_t getCallId() const override { return 1; }
    void sendDTMFCommand(const std::string&) override {}
    std::shared_ptr<Phone::IMuteController> getMuteController() const override { return nullptr; }
    std::shared_ptr<Phone::IHoldController> getHoldController() const override { return nullptr; }
    std::shared_ptr<Phone::IRecordingController> getRecordingController() const override { return nullptr; }
};

// Gives the walk the member names from the environment's own macro list. The keys of its table of
// checks must be spelled the same way, with the group in front where there is one, as in
// "calls.joinChatCall". A member added to the list needs a check of its own.
CVN_MEMBER_NAMES(team_chat_members, Controllers::TeamChatController::Environment, CVN_TEAM_CHAT_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// While a meeting runs, the chat names its members and guests as the meeting does: a member by the attendee of its
// subscription, a guest by the attendee of its session (a guest's client has no user records to name the host by).
TEST(TeamChatProgramWiringTest, AChatsMembersAndGuestsAreNamedByTheRunningMeetingsAttendees) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
    // Wraps the application's factory so that the team chat is wired into the environment before
    // the application is made from it. The capture copies the old factory before the assignment
    // replaces it; a lambda that read parts.makeApp when called would find itself there.
    parts.makeApp = [base = parts.makeApp](Application::App::Environment env) {
        Application::ProgramParts own;
        own.meeting = env.meeting;
        // The context works on this env, so the wiring has to run before env is moved into the
        // saved factory.
        Application::WiringContext context{own, env, true};
        Controllers::wireTeamChat(context);
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto prefs = installEmptyPreferences();
    app.controllers().setup(app);
    struct CleanUp {
        // A guard and not closing lines, because a failed ASSERT returns from the test at once and
        // the set must be cleaned up on that way out too. The bridge is declared later, so it is
        // gone before this runs.
        ~CleanUp() {
            app.controllers().cleanup(app);
            loop.runPending();
        }
        Application::App& app;
        cvn::mainloop::TestMainLoop& loop;
    } cleanUp{app, loop};
    // The registry holds the controller weakly. A non-null lock here shows both that the wiring
    // published it and that the set keeps it alive.
    ASSERT_NE(Application::registry().teamChat.lock(), nullptr);

    // A meeting at our conference bridge, whose attendee records carry each one's subscription and name. Before the
    // walk below, which lets the process's meeting SDK go with its display.
    cvn::testing::MeetingAtTheBridge bridged(loop);
    ASSERT_TRUE(bridged.join(nullptr));
    meeting->conference = conference;
    // The fake conference now answers with the bridge's live attendee records, so the names below
    // travel from the bridge through the manager to the chat.
    conference->attendeeManager = bridged.attendees;
    cvn::testing::FakeConferenceServer::Attendee ann;
    ann.id = 7;
    ann.name = "Ann Local";
    bridged.bridge.addAttendee(ann);
    // The new attendee reaches the manager over the bridge's session and not within addAttendee,
    // so the test pumps until the record is there.
    ASSERT_TRUE(bridged.pumpUntil(
        [&] { return bridged.attendees->getConferenceAttendee(rz::types::SessionId(7)) != nullptr; }));
    const uint64_t subscription = 1007;
    // Attendee 7 has subscription 1007. The two overloads are told apart by the argument's type, a
    // plain uint64_t for a subscription and a SessionId for a session, and both must lead to the
    // same record before the names can be trusted to test either path.
    ASSERT_EQ(bridged.attendees->getConferenceAttendee(subscription),
              bridged.attendees->getConferenceAttendee(rz::types::SessionId(7)));

    struct Row {
        Meeting::MeetingState state;
        std::string name;
    };
    // The conference and its attendees stay in place for all four rows, so the state alone
    // decides. In Idle and Starting there is no name; in InMeeting and also in Stopping the
    // attendee's name is given.
    for (const Row& row : {Row{Meeting::Idle, ""}, Row{Meeting::Starting, ""}, Row{Meeting::InMeeting, "Ann Local"},
                           Row{Meeting::Stopping, "Ann Local"}}) {
        SCOPED_TRACE(int(row.state));
        meeting->state = row.state;
        EXPECT_EQ(Team::ChatUtils::memberName(subscription, nullptr), row.name);
        EXPECT_EQ(Team::ChatUtils::guestName("7", nullptr), row.name);
    }
    // Back from Stopping to InMeeting, where attendees are named, so that the empty answers below
    // can come only from the ids.
    meeting->state = Meeting::InMeeting;
    EXPECT_EQ(Team::ChatUtils::memberName(2001, nullptr), "") << "no attendee of that subscription";
    EXPECT_EQ(Team::ChatUtils::guestName("99", nullptr), "") << "no attendee of that session";
    // The text is "4294967302": a readable number, but one that does not fit in 32 bits. The cast
    // comes first because UINT32_MAX + 7 in 32-bit arithmetic would wrap round to 6.
    EXPECT_EQ(Team::ChatUtils::guestName(std::to_string(uint64_t(UINT32_MAX) + 7), nullptr), "")
        << "beyond a session id";

    // The fakes let go of the bridge's attendees before the bridge is left, so nothing can ask
    // them for a name while the session closes.
    meeting->state = Meeting::Idle;
    conference->attendeeManager.reset();
    meeting->conference = nullptr;
    bridged.leave();
}

// Composed as the program is, with its screen controller and a meeting controller of the test's: every member of the
// program's team chat environment reaches the module behind it (the preferences, the accounts, the UI host, the
// meeting, the screen, the chat calls, the home screen).
TEST(TeamChatProgramWiringTest, EveryEnvironmentMemberReachesItsModule) {
    // The platform answers whether the application is active from the program's windows on a desktop: a private
    // X server's, without a window manager (the test hands the focus itself).
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    xvfb.becomeDesktop();
    // GTK opens its display in this call, so the X server has to be running by now.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::testing::ProgramDataFolder data;
    // The softphone's tones play on a sound server of the test's, where each shows as a stream while it plays.
    cvn::testing::PulseAudioDaemon sound;
    ASSERT_TRUE(sound.start({"walk"}));
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    // The configuration server knows no action: every load through the updater fails at once.
    cvn::testing::HttpTestServer config([](const cvn::testing::HttpRequest&) {
        // Built as an ordinary JSON answer with only the status changed. The checks for
        // loadPresenceConfig and calls.checkUpdates depend on it: both must get their callback
        // even though the load fails.
        cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
        missing.status = 404;
        return missing;
    });
    Application::ProgramParts parts = controllersOnly();
    parts.configServer = config.url("");
    // At most one trailing slash is dropped from the base address. The test for empty comes first
    // because back() on an empty string is undefined.
    if (!parts.configServer.empty() && parts.configServer.back() == '/') parts.configServer.pop_back();
    // The chat calls' questions and the messages screen are the screen controller's.
    parts.createScreen = true;
    parts.meeting = [meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
    // The parts are copied here and not moved as in the other tests, because parts.meeting is used
    // again below to build the environment under test.
    auto& app = Application::compose(parts);
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = installEmptyPreferences();
    auto screen = Screen::getScreen();
    // Both are used without a further check from here on: the screen by many of the checks, and
    // the set's account when SignedIn puts it back.
    ASSERT_TRUE(screen && set.account);
    const auto env = Controllers::programTeamChatEnvironment(parts.meeting);
    auto& p = Application::prefs();
    // Conference and state change together because the members do not all look at the same one:
    // conferenceNumber needs the conference, while notices.meetingUnderWay goes by the state.
    const auto inMeeting = [&](bool in) {
        meeting->conference = in ? conference : nullptr;
        meeting->state = in ? Meeting::InMeeting : Meeting::Idle;
    };
    // A signed-in account of the test's in the set's place while it lives.
    struct SignedIn {
        // Everything is filled in before the account is published, so whoever reads the account on
        // that event sees it signed in and with its subscription.
        SignedIn(Application::App& app, cvn::testing::CallLog& log)
            : m_app(app), account(std::make_shared<cvn::testing::FakeAccount>(log)) {
            account->loggedIn = true;
            account->subscription = std::make_shared<web::Subscription>();
            account->subscription->id = "sub-7";
            account->subscription->ws_token = "ws-7";
            m_app.environment().publishAccount(account);
        }
        // Puts the set's own account back, so a later check such as isLoggedIn starts signed out
        // again whatever order the checks run in.
        ~SignedIn() { m_app.environment().publishAccount(m_app.controllers().account); }
        Application::App& m_app;
        std::shared_ptr<cvn::testing::FakeAccount> account;
    };
    // Whether the test's meeting recorded one call of that start since the mark, and not a second.
    size_t mark = 0;
    const auto markLog = [&] { mark = log.calls().size(); };
    // Counts only what was logged after the mark: with the mark at 4 and six calls in the log, the
    // fifth and the sixth. rfind with position 0 matches only at the start of the text. The min
    // keeps the start inside the list should the log be shorter than the mark.
    const auto logged = [&](const std::string& prefix) {
        const auto calls = log.calls();
        return std::count_if(calls.begin() + std::ptrdiff_t(std::min(mark, calls.size())), calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) == 1;
    };
    // The one call since the mark that reads exactly so, none more.
    const auto loggedOnce = [&](const std::string& call) {
        const auto calls = log.calls();
        return std::count(calls.begin() + std::ptrdiff_t(std::min(mark, calls.size())), calls.end(), call) == 1;
    };
    // Text for a failure message: the calls after the mark as "[first][second]", or nothing when
    // none was logged.
    const auto since = [&] {
        const auto calls = log.calls();
        std::string out;
        for (size_t i = std::min(mark, calls.size()); i < calls.size(); ++i) out += "[" + calls[i] + "]";
        return out;
    };
    // Runs at most 300 beats. Each beat moves the loop's clock on by 100 ms but sleeps only 10 ms,
    // so up to 30 seconds of loop time pass in about 3 real ones; the sleep gives the servers'
    // threads time to work. The condition is tested before each beat and once more at the end, so
    // it must bear being called repeatedly.
    const auto pump = [&](const std::function<bool()>& until) {
        for (int beat = 0; beat < 300 && !until(); ++beat) {
            loop.advance(std::chrono::milliseconds(100));
            async::heartbit();
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return until();
    };
    const auto modalShown = [&] { return screen->getState().modalBox.has_value(); };
    // A chat message with a file and a link preview reaches the set's team chat, which hands both to the remote
    // files once their folders are laid out.
    app.environment().startRemoteFiles();
    // The folders are laid out asynchronously. A message sent before they are ready would come too
    // early for the attachment checks.
    ASSERT_TRUE(pump([] { return Application::getAppPaths().ready; }));
    const auto chatMessageFollowed = [&] {
        // Three checks need this attachment and one of them clears it. Looking for it first lets
        // them run in any order: the message is sent again only when the attachment is missing.
        if (RemoteFile::getContainer()->getAttachment("sid-walk")) return true;
        UCC::UI::MessageInfo info;
        info.time = 1234;
        RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
        // The picture's address in appMeta and the sid in meta are the keys by which
        // notices.linkPreview and notices.attachment are asked, so the texts must match those
        // checks exactly.
        message->appMeta = R"({"urls":[{"url":"https://page.example/","img":"https://img.example/walk.png"}]})";
        message->meta =
            R"({"type":"attachment","atype":"file","status":"ready","name":"f.pdf","size":10,"sid":"sid-walk"})";
        set.teamChat->signals.newMessage(nullptr, message.get(), false);
        return RemoteFile::getContainer()->getAttachment("sid-walk") != nullptr;
    };
    // A box left open would make modalShown() true for the next check that asks it, so each check
    // that opens one closes it, and this does nothing when none is open.
    const auto dismissModal = [&] {
        if (modalShown()) screen->modalBoxResponse("", false);
    };
    auto* phone = Phone::getPhone();
    ASSERT_NE(phone, nullptr);
    // A tone counts as playing while the sound server has at least one stream. With playing true
    // the wait ends when empty() turns false, since false != true; with playing false it ends when
    // empty() turns true.
    const auto toneStreams = [&](bool playing) { return pump([&] { return sound.streamSinks().empty() != playing; }); };
    // Empty when the tone started by play shows on the sound server and goes with stop.
    const auto toneFollows = [&](const std::function<void()>& play, const std::function<void()>& stop) {
        // Stop is called even when no tone was seen, and both results are taken before either is
        // judged. A failed check thus leaves no tone playing for the next one to mistake for its
        // own.
        play();
        const bool started = toneStreams(true);
        stop();
        const bool stopped = toneStreams(false);
        if (!started) return std::string("no tone reached the sound server");
        return unless(stopped, "the tone still plays");
    };
    // The phone itself is the other half of the tone checks. A tone started by the environment is
    // stopped here, and the one that calls.stopRinging must end is started here, so only one half
    // comes from the environment in each check.
    const auto phoneRings = [&] { phone->playRingingSound(Phone::SOUND_RINGING, true); };
    const auto phoneStops = [&] { phone->stopPlayRingingSound(); };

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"notices.notifications",
         [&] {
             // The second condition is needed because two null pointers would also compare equal.
             return unless(
                 env.notices.notifications() == Notifications::getNotifications() && Notifications::getNotifications(),
                 "not the process's notifications");
         }},
        {"notices.chatNotifications",
         [&] {
             p.presence.settings.chat_notifications = "Walk";
             return unless(env.notices.chatNotifications() == "Walk", "not the preferences'");
         }},
        {"notices.quietDuringMeetings",
         [&] {
             // Set, read, cleared and read again, the pattern of most checks on a flag: a member
             // stuck at either value fails one of the two reads. It also leaves the flag as the
             // other checks expect it.
             p.presence.settings.disable_in_conference_audio_notifications = true;
             const bool quiet = env.notices.quietDuringMeetings();
             p.presence.settings.disable_in_conference_audio_notifications = false;
             return unless(quiet && !env.notices.quietDuringMeetings(), "not the preferences'");
         }},
        {"notices.meetingUnderWay",
         [&] {
             inMeeting(true);
             const bool during = env.notices.meetingUnderWay();
             inMeeting(false);
             return unless(during && !env.notices.meetingUnderWay(), "not the meeting's state");
         }},
        // A chat's title command acts on a chat of a connected client: the sign-in's test below runs it on one.
        {"notices.chatCommand", cvn::testing::onlySet(bool(env.notices.chatCommand))},
        {"notices.attachment",
         [&] { return unless(chatMessageFollowed() && env.notices.attachment("sid-walk"), "not the remote files'"); }},
        {"notices.linkPreview",
         [&] {
             return unless(chatMessageFollowed() && env.notices.linkPreview("https://img.example/walk.png"),
                           "not the remote files'");
         }},
        {"identity",
         [&] {
             // Four different letters, so that two fields swapped on the way would show. The
             // preferences are cleared before the result is judged, which is fine because identity
             // is already a copy.
             p.identity.access_token = "A";
             p.identity.refresh_token = "R";
             p.identity.subscription_id = "S";
             p.identity.ws_token = "W";
             const auto identity = env.identity();
             p.identity = {};
             return unless(identity.accessToken == "A" && identity.refreshToken == "R" &&
                               identity.subscriptionId == "S" && identity.wsToken == "W",
                           "not the preferences' identity");
         }},
        {"subscriptionCredentials",
         [&] {
             // The account is signed in only for this check. The subscription's id comes first in
             // the pair and its token second.
             SignedIn signedIn(app, log);
             const auto credentials = env.subscriptionCredentials();
             return unless(credentials && credentials->first == "sub-7" && credentials->second == "ws-7",
                           "not the account's subscription");
         }},
        {"presenceServerUrl",
         [&] {
             p.presence.server.url = "wss://chat.corvana.test";
             return unless(env.presenceServerUrl() == "wss://chat.corvana.test", "not the preferences'");
         }},
        {"loadConfigWanted",
         [&] {
             p.presence.load_config = true;
             const bool wanted = env.loadConfigWanted();
             p.presence.load_config = false;
             return unless(wanted && !env.loadConfigWanted(), "not the preferences'");
         }},
        {"loadPresenceConfig",
         [&] {
             // The load fails at the test's configuration server, and done runs all the same.
             bool done = false;
             env.loadPresenceConfig([&done] { done = true; });
             return unless(pump([&] { return done; }), "the updater never answered");
         }},
        {"sendEvent",
         [&] {
             cvn::testing::CallLog hostLog;
             auto host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
             cvn::testing::ScopedRegistry registry;
             // The environment was made before this host was registered, so the event can arrive
             // only if the host is looked up at the time of the call.
             registry.set(&Application::Registry::uiHost, std::static_pointer_cast<Controllers::UIHost>(host));
             env.sendEvent("walkEvent", sciter::value(1));
             const auto calls = hostLog.calls();
             // Searches the logged texts for the event's name, so the check does not depend on how
             // the fake words the rest of the line.
             return unless(std::any_of(calls.begin(), calls.end(),
                                       [](const std::string& c) { return c.find("walkEvent") != std::string::npos; }),
                           "the UI host heard nothing");
         }},
        // The events carry the chat pages' values of the records.
        {"values.chat",
         [&] {
             DetachedChat records;
             const sciter::value v = env.values.chat(records.chat.get());
             return unless(v.get_item("id") == sciter::value(Team::ChatUtils::CID_2_STR(UCP::ChatID(1001, 2002))) &&
                               v.get_item("isPrivate") == sciter::value(true),
                           "not the chat pages' value");
         }},
        {"values.message",
         [&] {
             DetachedChat records;
             // The last argument comes back as "loaded", and the sender's number 2002 comes back
             // as text, not as a number.
             const sciter::value v = env.values.message(records.chat.get(), records.message.get(), true);
             return unless(v.get_item("text") == sciter::value("walk text") &&
                               v.get_item("from") == sciter::value("2002") &&
                               v.get_item("loaded") == sciter::value(true),
                           "not the chat pages' value");
         }},
        {"values.user",
         [&] {
             DetachedChat records;
             const sciter::value v = env.values.user(records.peer.get());
             return unless(v.get_item("id") == sciter::value("2002") && v.get_item("isSelf") == sciter::value(false),
                           "not the chat pages' value");
         }},
        // The error tone plays through the sound device.
        {"playErrorSound", [&] { return toneFollows([&] { env.playErrorSound(); }, phoneStops); }},
        {"clearAttachments",
         [&] {
             // Without an attachment in place, finding none after the clearing would prove
             // nothing.
             if (!chatMessageFollowed()) return std::string("no attachment to clear");
             env.clearAttachments();
             return unless(RemoteFile::getContainer()->getAttachment("sid-walk") == nullptr,
                           "the remote files keep the attachment");
         }},
        {"attachmentLoader", [&] { return unless(env.attachmentLoader() != nullptr, "no storage client"); }},
        {"isLoggedIn",
         [&] {
             // Read before the account is signed in. The second read happens inside the return
             // expression, which is evaluated before signedIn is destroyed.
             const bool before = env.isLoggedIn();
             SignedIn signedIn(app, log);
             return unless(!before && env.isLoggedIn(), "not the account's");
         }},
        {"inMeeting",
         [&] {
             inMeeting(true);
             const bool in = env.inMeeting();
             inMeeting(false);
             return unless(in && !env.inMeeting(), "not the meeting's");
         }},
        {"stopMeetingForRejoin",
         [&] {
             inMeeting(true);
             markLog();
             env.stopMeetingForRejoin();
             inMeeting(false);
             // The expected text is built from the enumerator, so the check holds if its number
             // changes. Only the start of the line is compared, which leaves the stop's flags
             // open.
             return unless(logged("meeting.stop kind=" + std::to_string(Meeting::StopMeeting::KindJoinMeeting)),
                           "the meeting was not asked to stop");
         }},
        {"isInConference",
         [&] {
             inMeeting(true);
             const bool in = env.isInConference();
             inMeeting(false);
             return unless(in && !env.isInConference(), "not the meeting's");
         }},
        {"guestSessionInfo",
         [&] {
             inMeeting(true);
             // The fake conference is not marked as hosted by the user. With its host flag set the
             // environment would give no guest session at all.
             conference->conferenceNumber = 77001;
             const auto guest = env.guestSessionInfo();
             inMeeting(false);
             return unless(guest && guest->conferenceNumber == 77001, "not the conference's");
         }},
        {"conferenceNumber",
         [&] {
             inMeeting(true);
             // A different number from the 77001 of the guestSessionInfo check, because both write
             // to the same fake conference and a value left over from there must not pass here. An
             // empty optional equals no number, so a missing answer fails too.
             conference->conferenceNumber = 77002;
             const auto number = env.conferenceNumber();
             inMeeting(false);
             return unless(number == 77002u && !env.conferenceNumber(), "not the conference's");
         }},
        {"connectAttendeeChanged",
         [&] {
             inMeeting(true);
             auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(41),
                                                                                 std::list<rz::types::SessionId>{});
             manager->start(false);
             conference->attendeeManager = manager;
             boost::signals2::scoped_connection c = env.connectAttendeeChanged([](uint32_t, int) {});
             // Noted before the disconnect, which comes before the manager is stopped so that no
             // slot is left on a signal that is going away.
             const bool connected = c.connected();
             c.disconnect();
             manager->stop();
             conference->attendeeManager.reset();
             inMeeting(false);
             return unless(connected, "connects nothing");
         }},
        {"attendeeSubscriptionId",
         [&] {
             // A meeting at our conference bridge, whose attendee records carry each one's subscription.
             cvn::testing::MeetingAtTheBridge bridged(loop);
             // Returns before anything was changed, so there is nothing to undo. Past this point
             // the check goes through its clean-up before it returns.
             if (!bridged.join(nullptr)) return std::string("the session did not join the bridge");
             inMeeting(true);
             conference->attendeeManager = bridged.attendees;
             cvn::testing::FakeConferenceServer::Attendee bo;
             bo.id = 7;
             bo.name = "Bo";
             bridged.bridge.addAttendee(bo);
             const auto& attendees = bridged.attendees;
             const bool joined = bridged.pumpUntil(
                 [&] { return attendees->getConferenceAttendee(rz::types::SessionId(7)) != nullptr; });
             // Both answers are read while the bridge still holds attendee 7. They are judged only
             // after the conference has let the manager go and the bridge is left, so a failure
             // does not reach into later checks.
             const auto subscription = env.attendeeSubscriptionId(7);
             const auto none = env.attendeeSubscriptionId(99);
             conference->attendeeManager.reset();
             inMeeting(false);
             bridged.leave();
             if (!joined) return std::string("the bridge's attendee never reached the attendees");
             // Session 7 must give subscription 1007, and session 99, which nobody has, must give
             // nothing. The message shows what came back, or "none".
             return unless(subscription == std::optional<uint64_t>(1007) && !none,
                           "not the attendee's subscription: " +
                               (subscription ? std::to_string(*subscription) : std::string("none")));
         }},
        {"chatCall",
         [&] {
             WalkChatCall call;
             // The fake keeps a plain pointer to this local object, so it is cleared before the
             // check returns and not left pointing at a dead object.
             meeting->chatCall = &call;
             Meeting::IChatCall* const running = env.chatCall();
             meeting->chatCall = nullptr;
             return unless(running == &call && env.chatCall() == nullptr, "not the meeting controller's");
         }},
        {"meetingInMeeting",
         [&] {
             // This flag belongs to the controller's own state record. It is a different field
             // from the meeting state and the conference that the inMeeting helper sets, so the
             // helper would not do here.
             meeting->controllerState.inMeeting = true;
             const bool in = env.meetingInMeeting();
             meeting->controllerState.inMeeting = false;
             return unless(in && !env.meetingInMeeting(), "not the meeting controller's");
         }},
        {"showMessagesScreen",
         [&] {
             env.showMessagesScreen();
             return unless(screen->getState().currentScreen == Screen::ScreenController::messages,
                           "the screen shows another");
         }},
        {"contactUnavailableChat",
         [&] {
             Screen::ContactUnavailable contact;
             contact.contactName = "Bo";
             // The notice keeps the chat id as two separate numbers, and the environment must join
             // them in the same order. The answer is read before the notice is dismissed, as it
             // describes the contact on show.
             contact.chatId[0] = 1001;
             contact.chatId[1] = 2002;
             screen->showContactUnavailable(contact);
             const auto chat = env.contactUnavailableChat();
             dismissModal();
             return unless(chat && *chat == UCP::ChatID(1001, 2002), "not the screen's notice");
         }},
        {"setLastChat",
         [&] {
             env.setLastChat("walk-chat");
             return unless(p.presence.settings.last_chat == "walk-chat", "the preferences keep theirs");
         }},
        // The set's softphone asks its client, which this walk never connects (its own test below does, at a
        // service of the test's); the answer comes as the softphone's own report of the lookup.
        {"lookupSMSNumber",
         [&] {
             std::optional<std::pair<std::string, std::string>> answer;
             // The environment listens for the softphone's report while a lookup is open. One slot
             // more than before therefore shows that the lookup is under way, and the signal can
             // then be raised by hand as the softphone would. The wait also ends if an answer
             // comes straight away.
             const size_t listening = phone->numberLookupCompleted.num_slots();
             env.lookupSMSNumber("15552000002", [&answer](const std::string& formatted, const std::string& status) {
                 answer = std::make_pair(formatted, status);
             });
             if (!pump([&] { return answer || phone->numberLookupCompleted.num_slots() > listening; }))
                 return std::string("the softphone was asked nothing");
             phone->numberLookupCompleted("15552000002", "+1 555 200 0002", "deny:country");
             pump([&] { return answer.has_value(); });
             return unless(answer && answer->first == "+1 555 200 0002" && answer->second == "deny:country",
                           "not the softphone's answer");
         }},
        {"calls.showChatIncomingCall",
         [&] {
             const bool shown = env.calls.showChatIncomingCall(true, false);
             // Taken while the call is shown. The second call hides it again, and the final test
             // reads the state afresh to see that it went.
             const bool state = screen->getState().chatIncomingCall;
             env.calls.showChatIncomingCall(false, false);
             return unless(shown && state && !screen->getState().chatIncomingCall, "the screen shows no call");
         }},
        {"calls.applicationActive",
         [&] {
             // A window of the program's shown and given the focus makes it active; hidden, it is not.
             GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
             gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
             // Turns GTK's own event loop, which pump does not do. Each turn handles at most 100
             // events without blocking, so a source that is always ready cannot hold it for ever,
             // and 300 turns of 10 ms give about 3 seconds.
             const auto turnUntil = [](const std::function<bool()>& done) {
                 for (int turn = 0; turn < 300 && !done(); ++turn) {
                     for (int event = 0; event < 100 && g_main_context_iteration(nullptr, FALSE); ++event) {
                     }
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
                 return done();
             };
             const bool before = env.calls.applicationActive();
             gtk_widget_show(window);
             // X gives the input focus only to a window that is viewable, so the focus call below
             // has to wait until the window is mapped.
             const bool mapped = turnUntil([&] { return gtk_widget_get_mapped(window); });
             gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
             const bool active = turnUntil([&] { return env.calls.applicationActive(); });
             gtk_widget_hide(window);
             const bool inactive = turnUntil([&] { return !env.calls.applicationActive(); });
             gtk_widget_destroy(window);
             if (!mapped) return std::string("the window never showed");
             // The message names the first stage that went wrong: active too early, not active
             // when focused, or still active once hidden. The window is already destroyed by now,
             // so a failure leaves no focused window behind.
             return unless(!before && active && inactive,
                           std::string("not the program's windows: ") + (before    ? "active before a window showed"
                                                                         : !active ? "inactive with its window focused"
                                                                                   : "active with its window hidden"));
         }},
        {"calls.playRinging", [&] { return toneFollows([&] { env.calls.playRinging(); }, phoneStops); }},
        {"calls.stopRinging", [&] { return toneFollows(phoneRings, [&] { env.calls.stopRinging(); }); }},
        {"calls.incomingCallShown",
         [&] {
             // The reverse of the calls.showChatIncomingCall check: here the screen is changed
             // directly and the environment only reads it.
             screen->showChatIncomingCall(true, false);
             const bool shown = env.calls.incomingCallShown();
             screen->showChatIncomingCall(false, false);
             return unless(shown && !env.calls.incomingCallShown(), "not the screen's");
         }},
        {"calls.showMainWindow",
         [&] {
             // Hidden first, so that a window found shown afterwards can only have been shown by
             // the environment.
             screen->showMainWindow(false);
             env.calls.showMainWindow();
             return unless(screen->getState().mainWindowShown, "the main window stays hidden");
         }},
        {"calls.mainWindowShown",
         [&] {
             screen->showMainWindow(true);
             const bool shown = env.calls.mainWindowShown();
             screen->showMainWindow(false);
             return unless(shown && !env.calls.mainWindowShown(), "not the screen's");
         }},
        {"calls.meetingState",
         [&] {
             // Starting and not Idle, because Idle is what the fake is left in by the other checks
             // and would pass without being read.
             meeting->state = Meeting::Starting;
             const int state = env.calls.meetingState();
             meeting->state = Meeting::Idle;
             return unless(state == int(Meeting::Starting), "not the meeting's");
         }},
        {"calls.hasSoftPhoneCall",
         [&] {
             WalkSoftPhoneCall call;
             meeting->softPhoneCall = &call;
             const bool has = env.calls.hasSoftPhoneCall();
             meeting->softPhoneCall = nullptr;
             return unless(has && !env.calls.hasSoftPhoneCall(), "not the meeting controller's");
         }},
        {"calls.stopMeeting",
         [&] {
             markLog();
             // Two different numbers, so that kind and flags passed in the wrong order would show
             // in the logged text.
             env.calls.stopMeeting(3, 5, "");
             return unless(logged("meeting.stop kind=3 flags=5"), "the meeting was not asked to stop");
         }},
        {"calls.checkUpdates",
         [&] {
             std::optional<bool> answer;
             env.calls.checkUpdates([&answer](bool mustUpdate) { answer = mustUpdate; });
             // The check must answer although the server has nothing to offer, and the answer must
             // be that no update is required.
             return unless(pump([&] { return answer.has_value(); }) && !*answer, "the update check never answered");
         }},
        {"calls.confirmUpdate",
         [&] {
             env.calls.confirmUpdate();
             const bool asked = modalShown();
             dismissModal();
             return unless(asked, "the screen asks nothing");
         }},
        {"calls.joinChatCall",
         [&] {
             markLog();
             // The two flags differ, so a swap would be logged as skipLobby=0 video=1 and fail.
             // The whole line is compared, and "none" stands for the null chat.
             env.calls.joinChatCall(nullptr, true, false);
             return unless(loggedOnce("meeting.joinChatCall none skipLobby=1 video=0"),
                           "not asked once with the lobby skipped and no video: " + since());
         }},
        {"calls.startChatCall",
         [&] {
             markLog();
             env.calls.startChatCall(nullptr, true, false);
             return unless(loggedOnce("meeting.startChatCall none skipLobby=1 video=0"),
                           "not asked once with the lobby skipped and no video: " + since());
         }},
        {"calls.confirmWithTitle",
         [&] {
             env.calls.confirmWithTitle("Walk?", "Walk", [](const std::string&) {});
             const auto& box = screen->getState().modalBox;
             const bool asked = box && box->title == "Walk";
             dismissModal();
             return unless(asked, "the screen asks nothing");
         }},
        {"calls.meetingNames",
         [&] {
             // The names are read from the general preferences, the name first and the e-mail
             // address second.
             p.general.name = "Ann Example";
             p.general.email = "ann@corvana.test";
             const auto names = env.calls.meetingNames();
             return unless(names.first == "Ann Example" && names.second == "ann@corvana.test", "not the account's");
         }},
        {"calls.joinWithCredentials",
         [&] {
             JoinCredentials credentials;
             credentials.meetingId = "811111111";
             credentials.name = "Ann";
             markLog();
             env.calls.joinWithCredentials(credentials, Meeting::MeetingStartRequest{});
             return unless(logged("meeting.joinConference"), "the home screen joined nothing");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("team chat environment", team_chat_members::names(), checks);

    // The remote files were started separately from the set, so they are stopped separately, and
    // before the set is cleaned up. The preferences and the application are reset last, after the
    // set has finished with them.
    app.environment().stopRemoteFiles();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    // The meeting SDK goes before the display it may hold.
    cvn::testing::ProcessMeetingSdk::releaseNow(loop);
}

// The team chat's number lookup for text messages goes to the set's softphone and comes back with the service's
// formatted number and status; without a softphone the answer is empty, which refuses the number.
TEST(TeamChatProgramWiringTest, AnSMSNumberIsLookedUpThroughTheSetsSoftphone) {
    cvn::mainloop::TestMainLoop loop;
    struct Answer {
        std::string formatted, status;
    };
    std::optional<Answer> answer;
    const auto lookup = [&](const std::string& number) {
        // Clears the earlier answer, so the second lookup cannot be satisfied by the first one's
        // result.
        answer.reset();
        // The environment is a temporary that is gone at the end of this statement, while the
        // answer comes later. The lookup therefore has to hold whatever it needs itself. The empty
        // meeting accessor is enough, as no meeting takes part.
        Controllers::programTeamChatEnvironment({}).lookupSMSNumber(
            number, [&](const std::string& formatted, const std::string& status) {
                answer = Answer{formatted, status};
            });
    };
    // Nothing has been composed yet, so there is no softphone to ask. The answer must still come,
    // or a caller would wait for ever.
    lookup("15552000002");
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return answer.has_value();
    }));
    EXPECT_EQ(answer->formatted, "");
    EXPECT_EQ(answer->status, "");

    cvn::testing::FakeSoftphoneService service;
    service.setLookupAnswer("15552000002", {{"response", "+1 555 200 0002"}, {"status", "deny:country"}});
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    // The service's address has to be in the preferences before startPhone, which is when the
    // softphone begins its work.
    Application::prefs().phone.url = service.url();
    auto* phone = env.commandLine.phone();
    ASSERT_NE(phone, nullptr);
    env.startPhone();
    // The flag is set before the signal is raised, because a listener that looks at the account
    // must already find it signed in. The personal number below follows the same rule: all its
    // fields first, then its signal.
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return phone->isPhoneReady();
    }));

    lookup("15552000002");
    // EXPECT together with the test of answer below, not ASSERT: after a timeout the phone must
    // still be stopped and the set cleaned up, and an empty optional must not be read.
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return answer.has_value();
    }));
    if (answer) {
        EXPECT_EQ(answer->formatted, "+1 555 200 0002");
        EXPECT_EQ(answer->status, "deny:country");
    }
    // Exactly one lookup came to the service, the one made with a softphone. The first was
    // answered before the service existed.
    EXPECT_EQ(service.received("number-lookup").size(), 1u);

    // The phone stops first, then its set is cleaned up, and the loop runs what those steps
    // posted. Only then are the process-wide preferences, application and task list emptied for
    // the next test.
    env.stopPhone();
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

// What the team chat reads of the program's meeting: a guest's session numbers from a conference the user does not
// host, and whether a meeting is under way for the notices' sound.
TEST(TeamChatProgramWiringTest, TheGuestSessionAndTheMeetingStateComeFromTheProgramsMeeting) {
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    // The environment is used directly over the fake, without composing an application. It asks
    // the accessor on each call, so the changes made to the fake below are seen by this same env.
    const auto env = Controllers::programTeamChatEnvironment([meeting] { return meeting; });
    EXPECT_FALSE(env.guestSessionInfo()) << "no conference";
    EXPECT_FALSE(env.notices.meetingUnderWay());

    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->conferenceNumber = 77001;
    conference->conferenceId = 42;
    conference->clientId = rz::types::SessionId(9);
    conference->guid = "guid-1";
    meeting->conference = conference;
    const auto guest = env.guestSessionInfo();
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->conferenceNumber, 77001u);
    EXPECT_EQ(guest->conferenceId, 42u);
    // The guest's session id is the conference's clientId, 9. The numbers all differ, so a field
    // filled from the wrong source would show.
    EXPECT_EQ(guest->sessionId, 9u);
    EXPECT_EQ(guest->guid, "guid-1");
    conference->host = true;
    EXPECT_FALSE(env.guestSessionInfo()) << "the host is no guest";

    struct Row {
        Meeting::MeetingState state;
        bool underWay;
    };
    // The conference is set in every row, so only the state decides. A meeting that is starting
    // does not count as under way yet, and one that is stopping still does.
    for (const Row& row : {Row{Meeting::Idle, false}, Row{Meeting::Starting, false}, Row{Meeting::InMeeting, true},
                           Row{Meeting::Stopping, true}}) {
        SCOPED_TRACE(int(row.state));
        meeting->state = row.state;
        EXPECT_EQ(env.notices.meetingUnderWay(), row.underWay);
    }
}

}  // namespace

// The set's team chat follows the program's account: a sign-in loads the presence configuration through the
// updater and connects as the account's subscription to the chat server it names; the badge's view hears the
// unread chats, its chats hold the pictures their pages loaded, a sign-out lets the client go, and the set's
// clean-up ends the controller.
TEST(TeamChatProgramWiringTest, ASignInConnectsTheSetsTeamChatAndASignOutReleasesIt) {
    cvn::mainloop::TestMainLoop loop;
    // A process-wide switch that the end of the test turns off again. It is needed because the
    // test's chat server is reached over plain ws, without TLS.
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    // Only the subscription's login signs in.
    options.directory = {{"sub-7", 7001, "Ann Example"}};
    cvn::testing::FakeChatServer server(options);
    // The server's port is known only once it runs, so the address is put together here. It must
    // be declared before the configuration server, whose handler holds a reference to it.
    const std::string chatUrl = "ws://127.0.0.1:" + std::to_string(server.port());
    cvn::testing::HttpTestServer config([&](const cvn::testing::HttpRequest& request) {
        // Only the presence query gets a configuration; every other request gets a 404. The test
        // can therefore count requests and know what they were for.
        if (request.target.find("query_action=presence") == std::string::npos) {
            cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
            missing.status = 404;
            return missing;
        }
        return cvn::testing::HttpResponse::ok(
            R"({"server":{"host":"127.0.0.1","url":")" + chatUrl + R"("},"recording":{"base_url":"https://rec.test"}})",
            "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    // The chat's configuration comes from the test's server.
    parts.configServer = base;
    // The team chat's wiring, as the root will run it once the meeting's chat calls are the chat model's own.
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        // The set creates its account through this function, so the test and the set share one
        // account, and the test can sign it in and out by changing its fields and raising its
        // signal.
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        Application::ProgramParts own;
        own.meeting = env.meeting;
        Application::WiringContext context{own, env, true};
        Controllers::wireTeamChat(context);
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    const auto prefs = installEmptyPreferences();
    app.controllers().setup(app);

    // This is an owning pointer. It has to be let go by hand near the end, or the check that the
    // controller has ended would fail because of the test itself.
    auto teamChat = Application::registry().teamChat.lock();
    ASSERT_NE(teamChat, nullptr);
    EXPECT_EQ(teamChat, app.controllers().teamChat);
    std::vector<uint32_t> unreadChats;
    auto* badge = Application::registry().teamChatUnread;
    ASSERT_NE(badge, nullptr);
    const boost::signals2::scoped_connection unread =
        badge->connectUnreadChatsChanged([&](uint32_t count) { unreadChats.push_back(count); });

    // Signed out, nothing connects.
    env.startTeamChat();
    // There is no event to wait for when nothing should happen, so a few rounds give a wrongly
    // started connection the chance to show itself.
    for (int beat = 0; beat < 3; ++beat) async::heartbit();
    EXPECT_EQ(teamChat->teamClient(), nullptr);

    auto subscription = std::make_shared<web::Subscription>();
    subscription->id = "sub-7";
    subscription->ws_token = "ws-7";
    // The subscription and the flag are in place before the signal, because the connection reads
    // its login and password from the account as it starts.
    account->subscription = subscription;
    account->loggedIn = true;
    account->logInChanged(true);
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return teamChat->isConnected();
    }));
    EXPECT_EQ(server.connections(), 1);
    // The later counts build on this one: it must stay at 1 for a chat id that cannot be read and
    // go to 2 for the one that can.
    ASSERT_EQ(config.requests().size(), 1u);
    EXPECT_NE(config.requests()[0].target.find("query_action=presence"), std::string::npos);
    EXPECT_EQ(Application::prefs().presence.server.url, chatUrl);
    EXPECT_EQ(Application::prefs().presence.recording.base_url, "https://rec.test");
    const auto& settings = teamChat->lastConnectionInfo();
    // The controller adds "/4u" to the configured address when it connects, while the preferences
    // keep the address without it. The login is the subscription's id and the password its token.
    EXPECT_EQ(settings.url, chatUrl + "/4u");
    EXPECT_EQ(settings.login, "sub-7");
    EXPECT_EQ(settings.password, "ws-7");
    EXPECT_FALSE(teamChat->isGuestSession());
    EXPECT_EQ(badge->unreadChatsCount(), 0u);

    // The program's remote files reach the controller: an avatar's change tells the pages of its user.
    auto host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    // Registered only now, after the sign-in, so the host's record is not filled with the events
    // of connecting.
    registry.set(&Application::Registry::uiHost, host);
    auto* files = RemoteFile::getContainer();
    ASSERT_NE(files, nullptr);
    files->signals.avatarChanged(2002);
    ASSERT_FALSE(host->events.empty());
    EXPECT_EQ(host->events.back().first, "chat-user-change");

    // The meeting's dial-out invites through the connected client; the meeting controller's follow-up of a chat
    // call reaches the controller, which loads the web configuration before it joins, and an id text that does
    // not read goes nowhere.
    const auto conference = Meeting::wiring::conferenceServices();
    const auto meetingEnv = Meeting::programMeetingEnvironment();
    EXPECT_EQ(conference.dialOutClient(), teamChat->dialOutClient());
    EXPECT_NE(conference.dialOutClient(), nullptr);
    // The text is no chat id, so the call must end without loading anything. The rounds that
    // follow would let a wrongly started load reach the server.
    meetingEnv.acceptChatCall("not a chat id", true, false);
    for (int beat = 0; beat < 3; ++beat) async::heartbit();
    EXPECT_EQ(config.requests().size(), 1u);
    // The id is written by the function that defines its text form, so it can be read back. The
    // second request is the sign that the call went on.
    meetingEnv.acceptChatCall(Team::ChatUtils::CID_2_STR(UCP::ChatID(7001, 2002)), true, false);
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return config.requests().size() == 2u;
    }));

    // An SMS chat's name follows the program's phone book once it has loaded, and the language when it changes.
    auto* sms = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->startSMSChat("15550104000"));
    ASSERT_NE(sms, nullptr);
    // Without a contact the main name is the formatted number. It is kept for comparison, as it
    // must later become the additional name and then the main name again.
    const std::string number = sms->name().main;
    const auto contacts = Contacts::getContacts();
    ASSERT_NE(contacts, nullptr);
    rapidjson::Document contact;
    contact.Parse(R"({"id":41,"display_name":"Cy Phone","contact_phone_numbers":[{"phone_number":"15550104000"}]})");
    ASSERT_TRUE(contacts->phoneContacts().addContactFromJSON(contact));
    // Adding a contact does not rename the chat by itself. The name changes when the phone book
    // reports that it has loaded, which is the next step.
    EXPECT_EQ(sms->name().main, number);
    contacts->phoneContacts().onPhoneContactsLoaded();
    EXPECT_EQ(sms->name().main, "Cy Phone");
    EXPECT_EQ(sms->name().additional, number);
    contacts->phoneContacts().removeContact(41);
    const auto translations = I18n::getI18nController();
    ASSERT_NE(translations, nullptr);
    const std::string language = translations->getLang();
    // Picks a language that is surely a change: "fr", or "de" if "fr" is already in use. The
    // change makes the chat work out its name again, and with the contact removed above it falls
    // back to the number.
    translations->setLanguage(language == "fr" ? "de" : "fr", true);
    EXPECT_EQ(sms->name().main, number);
    if (!language.empty()) translations->setLanguage(language, false);

    // A picture of one of its chats that a page loaded is held by that chat until the chat lets its pictures go.
    {
        // The thumbnail below is given only the chat's id, so that id must lead the controller
        // back to this very chat.
        ASSERT_EQ(teamChat->findChat(sms->info()->id().cid), sms);
        // A writable array and not a literal, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/cvn_root_pool_XXXXXX";
        const std::filesystem::path folder = ::mkdtemp(pattern);
        const auto bytes = cvn::testing::makePicture("jpeg", 1600, 1200);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the worker reads it.
        std::ofstream(folder / "p.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        RemoteFile::FileSystemWorker worker("VZMNGR-pool");
        worker.start();
        auto thumbnail = std::make_shared<RemoteFile::PictureThumbnail>(worker, sms->info()->id().cid);
        thumbnail->initialize("pool-sid", folder, folder / "p.jpg");
        ASSERT_TRUE(cvn::testing::pumpUntil(
            loop, [&] { return thumbnail->getState().status == RemoteFile::PictureThumbnail::Ready; }));
        // Ready means that the thumbnail has been made, not that its image is in memory. Only
        // load() brings the image in and counts it against the chat, and releasing drops both the
        // count and the image.
        EXPECT_EQ(sms->pictureThumbnailCount(), 0u) << "made, not loaded";
        thumbnail->load();
        ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return sms->pictureThumbnailCount() == 1; }));
        EXPECT_TRUE(thumbnail->getState().image);
        sms->releasePictureThumbnails();
        EXPECT_EQ(sms->pictureThumbnailCount(), 0u);
        EXPECT_FALSE(thumbnail->getState().image);
        // The worker's finished job may still hold the thumbnail for a moment; once it stops, only we may.
        worker.stop(true);
        // The thread has ended once wait() returns, so the worker can no longer take a share of
        // the thumbnail. The count is still polled with the loop running, so that a posted task
        // can finish and drop its own.
        worker.wait();
        EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] { return thumbnail.use_count() == 1; }))
            << "the chat let it go: " << thumbnail.use_count();
        std::filesystem::remove_all(folder);
    }

    // A click on the notice of the meeting's own chat opens the in-meeting chat while the main window shows the
    // meeting; another chat, or another screen, opens the chat window.
    {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(7001, 2003), 7001}, 1));
        auto* room = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->syncChatInfo(info.get()));
        ASSERT_NE(room, nullptr);
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
        RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
        call->setUserCallState(2);
        room->assignCallInfo(call.get());
        // The chat becomes the meeting's chat through the call assigned to it. The click rows
        // below depend on this, since they ask about that chat and about one that has no call.
        ASSERT_EQ(teamChat->findMeetingChat(), room);
        auto screen = std::make_shared<cvn::testing::FakeScreenController>(log);
        Application::ProgramParts clickParts;
        // Only the screen is supplied. Which chat belongs to the meeting has to come from the team
        // chat that the application has registered.
        clickParts.screen = [screen] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
        const auto actions = Notifications::programClickActions(clickParts);
        const UCP::ChatID own = room->info()->id().cid;
        const UCP::ChatID other = sms->info()->id().cid;
        struct Case {
            int screen;
            UCP::ChatID chat;
            bool inMeeting;
        };
        // Only the first row is true. The others each change one thing from it, twice the screen
        // and once the chat, so both conditions are shown to be needed.
        const Case cases[] = {{2, own, true}, {0, own, false}, {4, own, false}, {2, other, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE("screen " + std::to_string(c.screen) + (c.chat == own ? " own chat" : " other chat"));
            screen->currentScreen = c.screen;
            EXPECT_EQ(actions->isMeetingChatShown(c.chat), c.inMeeting) << "click actions.isMeetingChatShown";
        }
    }

    // A developer's generated picture has the program's remote-file thumbnail of its file.
    {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(7001, 2004), 7001}, 1));
        for (uint64_t uid : {uint64_t(7001), uint64_t(2004)}) info->info.members[uid] = UCC::MRSInfo{};
        auto* pair = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->syncChatInfo(info.get()));
        ASSERT_NE(pair, nullptr);
        ::setenv("QX_IS_DEVELOP", "YES", 1);
        auto& generator = Controllers::ChatGenerator::instance();
        // The result is kept and the variable removed before it is asserted on, because a failing
        // ASSERT returns at once and would leave the variable set for later tests.
        const bool generated = generator.process(pair, "generatemessages:0:1");
        ::unsetenv("QX_IS_DEVELOP");
        ASSERT_TRUE(generated);
        const auto batch = generator.chatMessages(pair->info()->id().cid);
        // The size is tested before the first element is touched, so an empty batch fails here and
        // does not read past its end.
        ASSERT_TRUE(batch && batch->size() == 1u && (*batch)[0]->attachments.size() == 1u);
        const auto& picture = *(*batch)[0];
        ASSERT_NE(picture.thumbnail, nullptr);
        // The same object, not an equal one: the message shares the thumbnail that the container
        // holds for that file.
        EXPECT_EQ(picture.thumbnail, files->getPersistantThumbnail(picture.attachments[0].localPath));
        // The generator is a single instance for the process, and the next block uses the same
        // chat id, so a batch left here would be found there.
        generator.deleteMessages(pair->info()->id().cid);
    }
    // A chat's title command of a developer's build, as the program's notices run it: a generator command makes a
    // batch of messages for the chat, another title drops it.
    {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(7001, 2004), 7001}, 1));
        for (uint64_t member : {uint64_t(7001), uint64_t(2004)}) info->info.members[member] = UCC::MRSInfo{};
        auto* chat = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->syncChatInfo(info.get()));
        ASSERT_NE(chat, nullptr);
        const UCP::ChatID id = chat->info()->id().cid;
        const auto notices = Controllers::programTeamChatEnvironment({}).notices;
        ::setenv("QX_IS_DEVELOP", "YES", 1);
        // The number after the colon is the count of messages, so this makes a batch of two.
        // EXPECT is used up to the unsetenv so that a failure still reaches it.
        EXPECT_TRUE(notices.chatCommand(chat, "generatemessages:2"));
        const auto batch = Controllers::ChatGenerator::instance().chatMessages(id);
        EXPECT_TRUE(batch && batch->size() == 2u) << "notices.chatCommand made no batch for the chat";
        // A title that is no generator command is also answered with true, and it removes the
        // batch, so chatMessages gives null afterwards.
        EXPECT_TRUE(notices.chatCommand(chat, "Plain title"));
        EXPECT_EQ(Controllers::ChatGenerator::instance().chatMessages(id), nullptr) << "the batch stays";
        ::unsetenv("QX_IS_DEVELOP");
    }

    account->loggedIn = false;
    account->logInChanged(false);
    // Checked without pumping: the client is let go while the signal is being handled, not in a
    // later task.
    EXPECT_EQ(teamChat->teamClient(), nullptr);
    EXPECT_EQ(unreadChats, std::vector<uint32_t>{0});
    // The service object is the one made before the sign-out. That it now gives null shows that it
    // asks for the client on each call and does not keep one.
    EXPECT_EQ(conference.dialOutClient(), nullptr);

    env.stopTeamChat();
    // The weak pointer is taken first and the test's own share dropped next. After the clean-up it
    // can be expired only if nobody else still owns the controller.
    const std::weak_ptr<Controllers::TeamChatController> held = teamChat;
    teamChat.reset();
    app.controllers().cleanup(app);
    EXPECT_EQ(Application::registry().teamChat.lock(), nullptr);
    EXPECT_TRUE(held.expired());
    // Tasks posted by the clean-up run before the process-wide parts are reset: the preferences,
    // the team chat wiring, the application, the task list, the updater and the plain-login
    // switch.
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Controllers::resetTeamChatWiring();
    Application::resetForTesting();
    async::force_clear();
    Update::setUpdater({});
    UCC::Client::setAllowPlainLoginForTesting(false);
}

// The program quits while a guest's chat connects: the meeting's join asked for the presence configuration, whose
// answer has not come when the set is cleaned up. The load in flight and its completion go with the team chat,
// which holds the controller no longer.
TEST(TeamChatProgramWiringTest, QuittingWhileTheGuestsChatLoadsItsConfigurationLetsTheControllerGo) {
    cvn::mainloop::TestMainLoop loop;
    // The mutex, the condition and the flag are declared before the server, so they outlive it and
    // the handler that uses them.
    std::mutex mutex;
    std::condition_variable answer;
    bool letGo = false;
    cvn::testing::HttpTestServer config([&](const cvn::testing::HttpRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        // Holds the answer back on the server's side until release() is called. The wait has a
        // bound, so a test that fails early does not hang, and the flag guards against waking
        // without a reason.
        answer.wait_for(lock, cvn::testing::kWaitBound, [&] { return letGo; });
        return cvn::testing::HttpResponse::ok("{}", "application/json");
    });
    const auto release = [&] {
        {
            // The flag changes under the mutex, so a handler that has just tested it and is about
            // to sleep cannot miss the change. The notification can follow after the lock is gone.
            const std::lock_guard<std::mutex> lock(mutex);
            letGo = true;
        }
        answer.notify_all();
    };
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->conferenceNumber = 77001;
    conference->conferenceId = 42;
    conference->clientId = rz::types::SessionId(9);
    conference->guid = "guid-1";
    meeting->conference = conference;
    Application::ProgramParts parts = controllersOnly();
    parts.configServer = base;
    parts.meeting = [meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
    parts.makeApp = [make = parts.makeApp](Application::App::Environment env) {
        Application::ProgramParts own;
        own.meeting = env.meeting;
        Application::WiringContext context{own, env, true};
        Controllers::wireTeamChat(context);
        return make(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto prefs = installEmptyPreferences();
    // The environment's loadConfigWanted reads this flag, so it must be set before the join for
    // the configuration to be asked for.
    Application::prefs().presence.load_config = true;
    app.controllers().setup(app);
    // Copied weakly and not locked into a variable, because an owning pointer here would keep the
    // controller alive and spoil the check below.
    std::weak_ptr<Controllers::TeamChatController> held = Application::registry().teamChat;
    ASSERT_FALSE(held.expired());

    meeting->meetingJoined();
    // Once the request has arrived it is held in the handler, so the load is certainly in flight
    // when the clean-up comes. The outcome is reported later with EXPECT, so the clean-up and the
    // release run in any case.
    const bool asked = config.waitForRequests(1);
    for (int beat = 0; beat < 3; ++beat) async::heartbit();
    EXPECT_TRUE(asked) << "the guest's join loaded no presence configuration";
    app.controllers().cleanup(app);
    EXPECT_EQ(Application::registry().teamChat.lock(), nullptr);
    // This has to be checked before release(). Once the answer is let through, the finished load
    // would drop its share anyway, and the check could no longer tell whether the clean-up had
    // done it.
    EXPECT_TRUE(held.expired()) << "the presence load in flight keeps the team chat controller";
    // Frees the server's handler, and the loop then runs whatever was still posted, with the
    // controller already gone. The process-wide resets come after that.
    release();
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Controllers::resetTeamChatWiring();
    Application::resetForTesting();
    async::force_clear();
    Update::setUpdater({});
}
