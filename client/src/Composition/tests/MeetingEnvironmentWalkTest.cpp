// The environment of the program's meeting controller, member by member from the struct's own list: each reaches the
// module behind it in the program's composition with its screen controller, in a meeting at our conference bridge.
#include "Composition/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Account/Records/Credentials.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/MeetingController.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "Meeting/Spaces/ScreenSpacesController.h"
#include "Phone/Call/Call.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "Video/VideoController.h"
#include "WebAPI/WebAPI.h"
#include "async/TaskList.h"

#include "MeetingAtTheBridge.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeTeamChat.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Named: the meeting's wiring tests build as one unit, beside the lobby's and the audio's walks.
namespace meeting_walk {
namespace {

// The fake storage service answers the bare path with a list ("files") and the path plus "/" and
// an id with that one file's record ("file"), so the checks build both kinds of address from this
// prefix.
constexpr char kFilesPath[] = "/api/v4/storage/files";

// Makes meeting_members::names(), which the end of the test passes on together with the map of
// checks. The map's keys follow the same spelling, with a dot for a nested member, as in
// "broadcaster.start".
CVN_MEMBER_NAMES(meeting_members, Meeting::MeetingController::Environment, CVN_MEETING_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The program's application object, with its close kept: the close would end the test process's composition.
class ClosingApp final : public Application::AppLinux {
public:
    using AppLinux::AppLinux;
    // The base class is not called. The flags are kept in call order, so the closeApplication
    // check can compare both the number of calls and which argument went where.
    void close(bool first, bool restart) override { closes.push_back({first, restart}); }
    std::vector<std::pair<bool, bool>> closes;
};

// A telephone call handed over from the phone.
class WalkCall final : public Phone::Call {
public:
    // Nothing to hang up: the call serves just to be wrapped by createSoftPhoneCall, whose check
    // looks at the type of the meeting made from it.
    void drop() override {}
};

// Popups that do nothing. The hasPostMeetingPopup check needs their presence on the screen and
// none of their behaviour.
class WalkPopups final : public Meeting::IPostMeetingPopupController {
public:
    void copyRecordingURL() override {}
    const State& getState() const override { return state; }
    void sendPositiveFeedback() override {}
    void sendNegativeFeedback(Meeting::Feedback&) override {}
    State state;
};

// A plan that lets everyone dial out, with a toll number and this access code.
std::shared_ptr<web::Subscription> dialablePlan(const std::string& accessCode) {
    // Callers pass a different access code for each plan, which lets a check tell from a lobby's
    // state whose plan it holds: "111222" for the first meeting and "333444" for the next, for
    // example.
    auto plan = std::make_shared<web::Subscription>();
    plan->audio_attrs.conference_dialout_policy = "all";
    plan->local_country_code = "us";
    plan->access_code = accessCode;
    web::Number toll;
    toll.dial_in_number = "15550001111";
    plan->toll_numbers = {toll};
    return plan;
}

// One composition and one joined meeting serve all the checks, since the SDK starts once per
// process. The order is: servers, composition, controllers, fakes in the registry, join, checks,
// then an explicit teardown. A failed ASSERT_TRUE returns from the test at once, so what follows
// may rely on the asserted pointers.
TEST(MeetingEnvironmentWalkTest, EveryMemberReachesItsModuleInAMeetingAtTheBridge) {
    // Declared first and therefore destroyed last, after the loop, the servers and the meeting
    // below.
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    // The team chat signs in at a chat server of the test's, which the configuration server of the test's names.
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options chatOptions;
    // The account that SignedInTeamChat publishes has the subscription id "sub-7", and the chat
    // ids in the checks are built with user 7001. These values have to stay in step with this
    // entry.
    chatOptions.directory = {{"sub-7", 7001, "Ann Example"}};
    cvn::testing::FakeChatServer chatServer(chatOptions);
    // The port is known once the chat server runs, so the server is made before the address, and
    // the address before the configuration server that hands it out.
    const std::string chatUrl = "ws://127.0.0.1:" + std::to_string(chatServer.port());
    // The handler holds chatUrl by reference and may run for as long as this server lives. Being
    // declared after chatUrl, the server is destroyed before it.
    cvn::testing::HttpTestServer config([&](const cvn::testing::HttpRequest& request) {
        cvn::testing::HttpResponse answer = cvn::testing::HttpResponse::ok("{}", "application/json");
        // Just the presence query gets an answer, with the chat server's address; other requests
        // keep the "{}" body and become a 404.
        if (request.target.find("query_action=presence") != std::string::npos)
            answer.body = R"({"server":{"host":"127.0.0.1","url":")" + chatUrl + R"("}})";
        else
            answer.status = 404;
        return answer;
    });
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    parts.configServer = config.url("");
    if (!parts.configServer.empty() && parts.configServer.back() == '/') parts.configServer.pop_back();
    // The meeting controller asks the screen controller and tracks through the analytics controller (not started
    // here: an event it is handed is refused, and it says so).
    parts.createScreen = true;
    // The .test domain is reserved for testing, so this name belongs to no real host.
    parts.analyticsURL = "https://events.corvana.test";
    // controllersOnly's application, whose close is kept.
    parts.makeApp = [](Application::App::Environment env) -> std::unique_ptr<Application::App> {
        // These factories are cleared before the application is built from the environment, so it
        // gets no desktop services from them. The UI host that the screen needs is put into the
        // registry further down.
        env.createUIHost = nullptr;
        env.createDevicesMonitor = nullptr;
        env.createShortcuts = nullptr;
        env.createAttention = nullptr;
        env.createSystemSession = nullptr;
        return std::make_unique<ClosingApp>(std::move(env));
    };
    // compose() takes the parts over, and app and set are references into the composition. They
    // are valid until resetForTesting() at the end and must not be used after it.
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto screen = Screen::getScreen();
    const auto home = Application::registry().homeScreen.lock();
    const auto meetings = Meeting::getMeetingController();
    // The same object as meetings, seen through the interface that join() and the environment's
    // create functions take. The cast gives null if the controller does not implement it, which
    // the assertion below catches.
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    auto* closing = dynamic_cast<ClosingApp*>(&Application::app());
    ASSERT_TRUE(screen && home && control && closing && set.account && set.teamChat);

    // The desktop the screen asks about the meeting's space: a recording host, the main window elsewhere.
    cvn::testing::CallLog hostLog;
    auto host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
    // The proxyWindowShown check starts from this value: its first spaceChanged has to find the
    // main window on another space.
    host->onActiveSpace = false;
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, host);
    // The account's storage calls during the meeting.
    cvn::testing::FakeRestService rest;
    // Declared after rest and loop, so it is destroyed before them. Its leave() still uses the
    // loop and releases the web services that point at rest.
    cvn::testing::MeetingAtTheBridge meeting(loop);
    meeting.webServices = rest.baseUrl();
    // join() ends by handing the conference to the meeting controller, so the spaces have to be in
    // it by then. The proxyWindowShown check later fires their spaceChanged signal.
    meeting.conference->spaces = std::make_shared<Meeting::ScreenSpacesController>();
    ASSERT_TRUE(meeting.join(control.get())) << "the session did not join the bridge";
    // The application's web service, which its configure makes (this walk sets the controllers up alone), holding a
    // signed-in pair of tokens, as after a sign-in.
    registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
    Application::Preferences::Identity tokens;
    tokens.access_token = "A0";
    tokens.refresh_token = "R0";
    WebAPI::getService()->setIdentity(tokens);
    // The conference that the controller was told about. The checks give it a video, rooms or a
    // list for their own duration and take them away again.
    auto& conference = *meeting.conference;

    const auto e = Meeting::programMeetingEnvironment();
    // Whether the player's state reaches the broadcaster from the meeting's reports.
    const auto hearsReports = [&](Meeting::BroadcasterController& broadcaster) {
        bool heard = false;
        // The scoped connection ends when the lambda returns, so the listener cannot write to
        // heard after that local is gone.
        boost::signals2::scoped_connection c =
            broadcaster.playerStateChanged.connect([&heard](rz::types::BroadcasterState) { heard = true; });
        // Raised on the program's meeting events, where the SDK's reports arrive, and not on the
        // broadcaster itself. That tests the link between the two: the startup check expects true
        // from here, the shutdown check false.
        Meeting::getMeetingEvents().broadcasterPresentation.onStateChanged(rz::types::BroadcasterState::Paused);
        loop.runPending();
        return heard;
    };
    // A chat's call asked for through the team chat during this meeting: the team chat asks the meeting to stop
    // first, with that kind and chat as its follow-up. Empty when it did.
    const auto stopsForTheChatCall = [&](const std::function<void(const std::string&)>& ask,
                                         Meeting::StopMeeting::Kind kind) {
        // The chat id travels as text through the environment, and the same text is expected back
        // as the target of the stop.
        const std::string chat = Team::ChatUtils::CID_2_STR(UCP::ChatID(7001, 2002));
        // Earlier checks may have left requests to stop here, and one of them would satisfy the
        // wait below before the call was asked for.
        conference.stops.clear();
        ask(chat);
        // The condition also does work: it calls async::heartbit() whenever it is evaluated, while
        // pumpUntil delivers what is pending on the loop. The wait is bounded, so a request that
        // never comes ends in a message and not in a hang.
        const bool stopped = meeting.pumpUntil([&] {
            async::heartbit();
            return !conference.stops.empty();
        });
        // Copied before the clearing, because the last request is still to be examined while the
        // shared conference goes back to having none.
        const auto stops = conference.stops;
        conference.stops.clear();
        if (!stopped) return std::string("the meeting was not asked to stop");
        // The message is built even when the check passes, since arguments are evaluated before
        // the call. stops.back() therefore needs a non-empty list, which the return above
        // guarantees.
        return unless(stops.back().kind == kind && stops.back().target == chat,
                      "the meeting stops for another follow-up: kind " + std::to_string(stops.back().kind) + " " +
                          stops.back().target);
    };
    // The set's team chat signed in as an account of the test's while it lives, connected to the chat server.
    struct SignedInTeamChat {
        // The account is filled in and published before the team chat starts, and the log-in is
        // announced last, so the team chat finds a complete account with its id and token when it
        // signs in.
        SignedInTeamChat(Application::App& app, cvn::testing::CallLog& log, cvn::testing::MeetingAtTheBridge& meeting)
            : m_app(app), m_meeting(meeting), account(std::make_shared<cvn::testing::FakeAccount>(log)) {
            account->loggedIn = true;
            account->subscription = std::make_shared<web::Subscription>();
            account->subscription->id = "sub-7";
            account->subscription->ws_token = "ws-7";
            m_app.environment().publishAccount(account);
            m_app.environment().startTeamChat();
            m_app.controllers().teamChat->onLogInChange(true);
        }
        // Runs on every way out of a check, early returns included. Publishing the set's account
        // again matters to the other checks: without it the "account" check could meet the fake
        // one.
        ~SignedInTeamChat() {
            // In a meeting the team client goes once the meeting has ended.
            account->loggedIn = false;
            m_app.controllers().teamChat->onLogInChange(false);
            m_app.environment().publishAccount(m_app.controllers().account);
        }
        // Waits for the chat server's answer within the meeting's bound; false means that the
        // sign-in did not finish in that time.
        bool connected() {
            return m_meeting.pumpUntil([&] {
                async::heartbit();
                return m_app.controllers().teamChat->isConnected();
            });
        }
        Application::App& m_app;
        cvn::testing::MeetingAtTheBridge& m_meeting;
        std::shared_ptr<cvn::testing::FakeAccount> account;
    };
    // A conference of no session: no attendees, rooms or list.
    cvn::testing::CallLog otherLog;
    // The counterpart for negative answers: the checks that pass it expect nothing or false back.
    // A member that ignored its argument and looked at the running meeting would fail there.
    cvn::testing::FakeConference bare(otherLog);

    // A check returns an empty string when its member reached the module, and otherwise what went
    // wrong. The lambdas capture the test's locals by reference, so they have to run before the
    // teardown. They share one meeting, one screen and one conference, so a new check should put
    // back whatever another one reads.
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"account", [&] { return unless(e.account() == set.account, "not the set's account"); }},
        {"createConference",
         [&] {
             // The second argument asks for a host's conference, and isHost() shows that it was
             // passed through. The type alone would not show it.
             const auto made = e.createConference(control.get(), true, Meeting::ConferenceStartInput{});
             return unless(made && made->getType() == Meeting::IMeeting::TypeConference && made->isHost(),
                           "no host's conference");
         }},
        {"createSoftPhoneCall",
         [&] {
             const auto made = e.createSoftPhoneCall(control.get(), std::make_shared<WalkCall>());
             return unless(made && made->getType() == Meeting::IMeeting::TypeSoftPhone, "no softphone call");
         }},
        {"createLobby", [&] { return unless(e.createLobby() != nullptr, "no lobby"); }},
        {"initializeLobby",
         [&] {
             // The environment returns the lobby through its interface; the access code is read
             // from the program's own class.
             const auto lobby = std::dynamic_pointer_cast<Meeting::LobbyController>(e.createLobby());
             if (!lobby) return std::string("no program lobby");
             e.initializeLobby(*lobby, dialablePlan("123456"), true, "");
             const std::string code = lobby->getState().accessCode;
             lobby->cleanup();
             // Looks for the first three digits and not for "123456" as a whole, so a code written
             // in groups, such as "123 456", passes too.
             return unless(code.find("123") != std::string::npos, "the lobby has no access code: " + code);
         }},
        {"cleanupLobby",
         [&] {
             const auto lobby = std::dynamic_pointer_cast<Meeting::LobbyController>(e.createLobby());
             if (!lobby) return std::string("no program lobby");
             // Set up directly, so that the clean-up is the one step taken through the
             // environment. Had it done nothing, the second plan would not be taken, the code
             // would still be that of "111222", and the search for "333" would fail.
             lobby->initialize(dialablePlan("111222"), true, "");
             e.cleanupLobby(*lobby);
             // Only a lobby cleaned up takes the next meeting's plan.
             lobby->initialize(dialablePlan("333444"), true, "");
             const std::string code = lobby->getState().accessCode;
             lobby->cleanup();
             return unless(code.find("333") != std::string::npos, "the lobby kept its meeting: " + code);
         }},
        {"createDialout",
         [&] { return unless(e.createDialout(false, std::make_shared<web::Subscription>()) != nullptr, "none"); }},
        {"stopDialout",
         [&] {
             const auto dialout = e.createDialout(true, dialablePlan("123456"));
             if (!dialout || !dialout->dialout(false, "5550003333")) return std::string("the dial-out did not start");
             // Read before the stop. Without it, a dial-out that was never in progress would pass
             // as one that had been stopped.
             const bool dialing = dialout->getState().progress;
             e.stopDialout(*dialout);
             return unless(dialing && !dialout->getState().progress, "the dial-out goes on");
         }},
        {"broadcaster.create", [&] { return unless(e.broadcaster.create() != nullptr, "none"); }},
        {"broadcaster.startup",
         [&] {
             // The startup goes through the environment and the shutdown is called directly; the
             // next check does it the other way round. A failure thus points at one member.
             auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
             e.broadcaster.startup(*broadcaster);
             const bool heard = hearsReports(*broadcaster);
             broadcaster->shutdown();
             return unless(heard, "the meeting's reports do not reach it");
         }},
        {"broadcaster.shutdown",
         [&] {
             auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
             broadcaster->startup();
             e.broadcaster.shutdown(*broadcaster);
             const bool heard = hearsReports(*broadcaster);
             // If the environment's shutdown did nothing, this one still detaches the broadcaster
             // from the meeting's events. When it did work, this is a second shutdown in a row,
             // which the controller has to bear.
             broadcaster->shutdown();
             return unless(!heard, "the meeting's reports still reach it");
         }},
        {"broadcaster.start",
         [&] {
             // A file still converting is followed with a notification, once the meeting's start made them.
             rest.on("GET", kFilesPath,
                     cvn::testing::FakeRestService::json(R"({"files":[{"id":"c1","name":"talk.mov",)"
                                                         R"("conversion_progress":40}]})"));
             auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
             e.broadcaster.start(*broadcaster);
             // Asks the service for the list, where file c1 stands at 40 of 100. The notification
             // appears once the answer has been read, hence the wait below.
             broadcaster->loadResources(Meeting::BroadcasterController::kFiles, "");
             const bool followed = meeting.pumpUntil([&] {
                 async::heartbit();
                 return !broadcaster->notifications().empty();
             });
             broadcaster->stop();
             // The number of calls helps with a failure: with 0 the request never reached the
             // service, while a higher number points to what was done with the answer.
             return unless(followed, "the converting file has no notification (the service had " +
                                         std::to_string(rest.calls().size()) + " calls)");
         }},
        {"broadcaster.stop",
         [&] {
             auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
             // The resource's id is taken from the address: "deck.pdf?id=d1" gives "d1". It is
             // there at once, without a turn of the loop, so the next line can read it directly.
             broadcaster->onPresentationChanged("https://media.test/deck.pdf?id=d1");
             const bool playing = broadcaster->current().id == "d1";
             e.broadcaster.stop(*broadcaster);
             return unless(playing && broadcaster->current().id.empty(), "the broadcaster keeps its resource");
         }},
        {"broadcaster.connectPlayerState",
         [&] {
             auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
             // No report has been heard while this is -1; the environment passes the state on as a
             // plain int.
             int state = -1;
             boost::signals2::scoped_connection c =
                 e.broadcaster.connectPlayerState(*broadcaster, [&state](int s) { state = s; });
             broadcaster->playerStateChanged(rz::types::BroadcasterState::Paused);
             return unless(state == static_cast<int>(rz::types::BroadcasterState::Paused),
                           "the listener heard " + std::to_string(state));
         }},
        {"broadcaster.currentHasContent",
         [&] {
             // The meeting plays a stored file: a document has its pages, a recording its length; the broadcaster
             // reads them from the service.
             rest.on("GET", std::string(kFilesPath) + "/d1",
                     cvn::testing::FakeRestService::json(
                         R"({"file":{"id":"d1","name":"deck.pdf","conversion_progress":100,)"
                         R"("media":{"document":true},"pages":[{"idx":0,"image_url_internal":"pg/0"}]}})"));
             rest.on("GET", std::string(kFilesPath) + "/r1",
                     cvn::testing::FakeRestService::json(R"({"file":{"id":"r1","name":"talk.mov",)"
                                                         R"("conversion_progress":100,"duration":60}})"));
             rest.on("GET", std::string(kFilesPath) + "/e1",
                     cvn::testing::FakeRestService::json(R"({"file":{"id":"e1","name":"empty.pdf",)"
                                                         R"("conversion_progress":100}})"));
             // The three files cover the ways to have content: d1 has one page, r1 has no pages
             // but a duration of 60, and e1 has neither although its conversion is at 100. So a
             // finished conversion alone must not count as content.
             const struct {
                 const char* id;
                 const char* name;
                 std::function<void(Meeting::BroadcasterController&)> play;
                 bool content;
             } cases[] = {
                 {"d1", "deck.pdf", [](auto& b) { b.onPresentationChanged("https://media.test/deck.pdf?id=d1"); },
                  true},
                 {"r1", "talk.mov", [](auto& b) { b.onPlaybackResourceChanged("https://media.test/rec?id=r1", ""); },
                  true},
                 {"e1", "empty.pdf", [](auto& b) { b.onPresentationChanged("https://media.test/empty.pdf?id=e1"); },
                  false},
             };
             for (const auto& c : cases) {
                 // A new broadcaster for each file, so that the pages of d1 cannot make e1 look as
                 // if it had content.
                 auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
                 if (e.broadcaster.currentHasContent(*broadcaster)) return std::string("content before any file");
                 c.play(*broadcaster);
                 // Once the service's record of the file has become the one played.
                 if (!meeting.pumpUntil([&] {
                         // The record arrives in answer to a web request. Asking about content
                         // before that would judge a file whose pages and duration are not known
                         // yet.
                         async::heartbit();
                         return broadcaster->current().name == c.name;
                     }))
                     return std::string("the service's record of ") + c.id + " was not played";
                 // Kept before the stop, which empties the current resource; the last question of
                 // the round relies on exactly that.
                 const bool content = e.broadcaster.currentHasContent(*broadcaster);
                 broadcaster->stop();
                 if (content != c.content) return std::string(c.id) + (content ? " has content" : " has none");
                 if (e.broadcaster.currentHasContent(*broadcaster)) return std::string("content after the stop");
             }
             return std::string();
         }},
        {"closeIncomingCall",
         [&] {
             screen->showPhoneIncomingCall(true, false);
             // Shows that the call was on the screen to begin with; otherwise a screen that never
             // rang would pass.
             const bool ringing = screen->getState().incomingCallShown;
             e.closeIncomingCall();
             return unless(ringing && !screen->getState().incomingCallShown, "the screen still rings");
         }},
        {"confirmWithTitle",
         [&] {
             e.confirmWithTitle("walk text", "walk title", [](const std::string&) {});
             const bool shown = screen->getState().modalBox.has_value();
             // Takes the box away again, since the other checks use the same screen. The answer
             // goes to a callback that ignores it.
             screen->cancelModal(false);
             return unless(shown, "the screen shows no box");
         }},
        {"cancelModal",
         [&] {
             std::string answer;
             screen->confirmWithTitle("walk text", "walk title", [&answer](const std::string& a) { answer = a; });
             e.cancelModal(false);
             // Two effects are expected: the box is gone, and whoever asked has been told
             // "cancel".
             return unless(answer == "cancel" && !screen->getState().modalBox, "the screen's box stays");
         }},
        {"showDialpadWindow",
         [&] {
             e.showDialpadWindow(true);
             const bool shown = screen->getState().dialpadWindowShown;
             e.showDialpadWindow(false);
             return unless(shown && !screen->getState().dialpadWindowShown, "the screen's dial pad unchanged");
         }},
        {"showMainWindow",
         [&] {
             const bool before = screen->getState().mainWindowShown;
             // Asks for the opposite of the current state, so the check works whether the window
             // is shown or hidden at the start. The old state is put back through the screen
             // itself.
             e.showMainWindow(!before);
             const bool after = screen->getState().mainWindowShown;
             screen->showMainWindow(before);
             return unless(after != before, "the screen's main window unchanged");
         }},
        {"hasPostMeetingPopup",
         [&] {
             // The screen's own popups are kept aside and put back, because the check needs one
             // state with popups and one without.
             const auto kept = screen->getPostMeetingPopup();
             screen->setPostMeetingPopup(std::make_shared<WalkPopups>());
             const bool with = e.hasPostMeetingPopup();
             screen->setPostMeetingPopup(nullptr);
             const bool without = e.hasPostMeetingPopup();
             screen->setPostMeetingPopup(kept);
             return unless(with && !without, "not the screen's popups");
         }},
        {"proxyWindowShown",
         [&] {
             // The desktop moves to another space: the meeting's proxy window shows, and goes when it comes back.
             conference.spaces->signals.spaceChanged();
             // The host was set up with onActiveSpace false, so this first signal reports the
             // window as being elsewhere. The signal carries no state of its own; the flag is
             // changed before the second one.
             const bool away = e.proxyWindowShown();
             host->onActiveSpace = true;
             conference.spaces->signals.spaceChanged();
             const bool back = e.proxyWindowShown();
             return unless(away && !back, "not the screen's proxy window");
         }},
        {"joinWithCredentials",
         [&] {
             // Without a name the home screen stops at its check, with the meeting's id taken.
             JoinCredentials credentials;
             credentials.meetingId = "walk-meeting";
             e.joinWithCredentials(credentials, std::nullopt);
             return unless(home->getState().meetingId == "walk-meeting" && home->getState().enterConferenceError,
                           "the home screen checked nothing");
         }},
        {"logout",
         [&] {
             // In a meeting the sign-out leaves it first; its end signs out.
             conference.stops.clear();
             // The conference keeps the request in stops and the session at the bridge goes on, so
             // the checks that follow still have a meeting.
             e.logout();
             const bool left =
                 !conference.stops.empty() && conference.stops.back().kind == Meeting::StopMeeting::KindSignOut;
             conference.stops.clear();
             return unless(left, "the meeting was not left to sign out");
         }},
        {"closeApplication",
         [&] {
             // The two calls have mirrored flags. If the member swapped its arguments, the list
             // would read {false, true}, {true, false} and differ from the expected one.
             e.closeApplication(true, false);
             e.closeApplication(false, true);
             const std::vector<std::pair<bool, bool>> closes = {{true, false}, {false, true}};
             return unless(closing->closes == closes, "the application was not closed as asked");
         }},
        {"startPhoneCall",
         [&] {
             // The phone is not signed in here: it refuses the call, and says so.
             cvn::testing::LogCapture lines;
             // The capture starts before the call so that the refusal is in it. The check depends
             // on the wording of that log line, so the two change together.
             e.startPhoneCall("5550003333");
             return unless(lines.contains(Log::WRN, "[phone] cannot start call."), "the phone saw nothing");
         }},
        {"createChatCall",
         [&] {
             // A chat of the offline team client, whose call the made meeting places.
             cvn::testing::FakeTeamChat chat;
             // The meeting is given a pointer to a chat on the stack. Declared after the chat,
             // this reference to the meeting goes first.
             const auto made = e.createChatCall(control.get(), &chat, true, false);
             return unless(made && made->getType() == Meeting::IMeeting::TypeChatCall, "no chat call");
         }},
        {"teamChatConnected",
         [&] {
             // The state before the sign-in is compared with the team chat's own answer and not
             // with a fixed false. After the sign-in the member has to say true.
             const bool before = e.teamChatConnected();
             const bool wasConnected = set.teamChat->isConnected();
             SignedInTeamChat signedIn(app, otherLog, meeting);
             if (!signedIn.connected()) return std::string("the team chat did not connect");
             return unless(before == wasConnected && e.teamChatConnected(), "not the team chat's connection");
         }},
        {"acceptChatCall",
         [&] {
             // This check and the one for startTeamChatCall differ in the kind of follow-up they
             // expect, so the two members cannot be mixed up unnoticed.
             return stopsForTheChatCall([&](const std::string& chat) { e.acceptChatCall(chat, true, false); },
                                        Meeting::StopMeeting::KindAcceptChatCall);
         }},
        {"startTeamChatCall",
         [&] {
             return stopsForTheChatCall([&](const std::string& chat) { e.startTeamChatCall(chat, true, false); },
                                        Meeting::StopMeeting::KindStartChatCall);
         }},
        {"meetingChatType",
         [&] {
             SignedInTeamChat signedIn(app, otherLog, meeting);
             if (!signedIn.connected()) return std::string("the team chat did not connect");
             // Asked before the room has a call. An empty answer here proves that the later one
             // comes from the room added below and not from something already there.
             const auto none = e.meetingChatType();
             // A room of the team chat's whose call this user is in is the meeting's chat.
             RefObj::Ptr<UCC::UI::AChatInfo> info(
                 new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(7001, 2003), 7001}, 1));
             // Adds the room to the team chat's own list, the place where the environment's answer
             // comes from. The result is cast because assignCallInfo is called on the program's
             // chat class.
             auto* room = dynamic_cast<Team::TeamChat*>(set.teamChat->chatsList()->syncChatInfo(info.get()));
             if (!room) return std::string("no room in the team chat");
             RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
             RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
             call->setUserCallState(2);
             room->assignCallInfo(call.get());
             const auto type = e.meetingChatType();
             // Compared with the room's own type and not with a number, so the check does not
             // depend on how the types are numbered.
             return unless(!none && type == std::optional<int>(static_cast<int>(room->info()->info.type)),
                           "not the team chat's meeting chat");
         }},
        {"connectChatMembers",
         [&] {
             int heard = 0;
             boost::signals2::scoped_connection c = e.connectChatMembers([&heard] { ++heard; });
             set.teamChat->signals.activeChatChanged(nullptr);
             // Exactly one: 0 would mean a listener that is not connected, 2 one connected twice.
             return unless(heard == 1, "the listener ran " + std::to_string(heard));
         }},
        {"videoViewMode",
         [&] {
             conference.video = std::make_shared<Video::VideoController>();
             std::vector<int> modes;
             // Two different modes are set in turn, so a fixed answer or one remembered from the
             // first call would fail.
             for (const auto mode : {Video::ViewMode::Gallery, Video::ViewMode::Compact}) {
                 conference.video->setViewMode(mode);
                 modes.push_back(e.videoViewMode());
             }
             conference.video.reset();
             const std::vector<int> expected = {static_cast<int>(Video::ViewMode::Gallery),
                                                static_cast<int>(Video::ViewMode::Compact)};
             return unless(modes == expected, "not the conference's video");
         }},
        {"trackInMeetingEvent",
         [&] {
             cvn::testing::LogCapture lines;
             e.trackInMeetingEvent("walk", "label", "");
             // An analytics controller that is not started logs its refusal, and that line is the
             // evidence that the event got there. It depends on the exact text of the message.
             return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
         }},
        {"sendDTMF",
         [&] {
             // The keys go as telephone events beside the call's voice, to the bridge's media.
             const auto card = cvn::testing::ProcessMeetingSdk::get().soundCard();
             // The card is held weakly by the SDK's holder, so this is null if the card was never
             // made or is gone.
             if (!card) return std::string("no sound card to record from");
             e.sendDTMF("5");
             const bool heard = meeting.pumpUntil([&] {
                 // The card runs on a virtual clock and its voice is sent as it is recorded, so
                 // without these steps nothing would leave for the bridge. Each look at the
                 // condition moves it on by 20 ms. The telephone event of a digit key has the
                 // digit's own number, so "5" arrives as event 5.
                 card->advance(std::chrono::milliseconds(20));
                 const auto events = meeting.bridge.mediaBridge().events();
                 return std::any_of(events.begin(), events.end(), [](const auto& ev) { return ev.event == 5; });
             });
             return unless(heard, "the bridge heard no key");
         }},
        // The command line's session border controller, as the application keeps it.
        {"signallingOverride",
         [&] {
             // The environment was made before this call, so a right answer shows that it asks the
             // application when called. Emptying the override restores the start and shows a
             // second time that no old value is kept.
             Application::app().setSbcOverride("sbc.walk.test");
             const bool given = e.signallingOverride() == "sbc.walk.test";
             Application::app().setSbcOverride("");
             return unless(given && e.signallingOverride().empty(), "not the application's override");
         }},
        {"attribute",
         [&] {
             // The session itself holds 1 for this attribute, as join() waited for that. The value
             // 2 exists just in this conference object, so getting it back shows that the member
             // reads the conference it is given.
             conference.attributes[rz::types::ConferenceAttributeType::ShowAttendees] = 2;
             // This local hides the test's set of controllers for the rest of the lambda.
             const auto set = e.attribute(conference, rz::types::ConferenceAttributeType::ShowAttendees);
             conference.attributes.clear();
             const auto unset = e.attribute(bare, rz::types::ConferenceAttributeType::ShowAttendees);
             return unless(set == 2u && !unset, "not the conference's attribute");
         }},
        {"attendees.isSelfHost",
         [&] {
             // join() entered as the moderator with the host's pin, so the attendee records name
             // this user a host. The bare conference has no such records.
             return unless(e.attendees.isSelfHost(conference) && !e.attendees.isSelfHost(bare),
                           "not the attendee records' moderator");
         }},
        {"attendees.showAttendees",
         [&] {
             return unless(e.attendees.showAttendees(conference) && !e.attendees.showAttendees(bare),
                           "not the conference's attendee display");
         }},
        {"attendees.connectAttendeeChanged",
         [&] {
             // The bridge tags this user's line.
             int heard = 0;
             boost::signals2::scoped_connection c = e.attendees.connectAttendeeChanged(
                 conference, [&](rz::types::SessionId id, Meeting::Attendee::ChangedReason) {
                     // Changes of other lines do not count. The wait asks for at least one, since
                     // a single tag from the bridge may be reported in more than one change.
                     if (id == meeting.self) ++heard;
                 });
             meeting.bridge.setTags(meeting.self.value(), 1);
             return unless(meeting.pumpUntil([&heard] { return heard > 0; }), "the listener heard no change");
         }},
        {"attendees.connectRoomsChanged",
         [&] {
             // The rooms are put in place before the connection is made, because the environment
             // connects to the rooms that the conference holds at that moment.
             conference.rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>{});
             int heard = 0;
             boost::signals2::scoped_connection c = e.attendees.connectRoomsChanged(conference, [&heard] { ++heard; });
             conference.rooms->roomsChanged();
             // The connection outlives the signal it belongs to here. Boost's connections allow
             // that: disconnecting after the signal has gone does nothing.
             conference.rooms.reset();
             return unless(heard == 1, "the listener ran " + std::to_string(heard));
         }},
        {"attendees.connectMyRoomChanged",
         [&] {
             conference.rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>{});
             int heard = 0;
             boost::signals2::scoped_connection c = e.attendees.connectMyRoomChanged(conference, [&heard] { ++heard; });
             // Fires just this signal. If the member were connected to roomsChanged instead, the
             // count would stay 0.
             conference.rooms->myRoomChanged();
             conference.rooms.reset();
             return unless(heard == 1, "the listener ran " + std::to_string(heard));
         }},
        {"attendees.roomTimeUIShown",
         [&] {
             // The bridge opens breakout room 2 with a closing timer: its time shows while this user is in it.
             auto rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>{});
             conference.rooms = rooms;
             meeting.bridge.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 12");
             meeting.bridge.sendToAll("NOTIFY-SET-TIMER 80 40 SUBCONF-ROOM-CLOSE 2");
             // The room is not there until the bridge's notice has been handled, so the pointer is
             // tested before its timer is asked for.
             const bool timed = meeting.pumpUntil([&] { return rooms->getRoom(2) && rooms->getRoom(2)->hasTimer(); });
             // The timer already runs, but this user is still in the main room, so the display has
             // to be off. This tells "a room has a timer" from "my room has a timer".
             const bool inMain = e.attendees.roomTimeUIShown();
             rooms->joinMeToRoom(2);
             const bool inRoom = meeting.pumpUntil([&] { return rooms->getMyRoom()->getRoomNumber() == 2; }) &&
                                 e.attendees.roomTimeUIShown();
             // Asked again for the room this user is already in, the controller leads back to the
             // main room. The check waits for that, so the bridge does not keep this user in room
             // 2 for the checks that follow.
             rooms->joinMeToRoom(2);
             const bool back = meeting.pumpUntil([&] { return rooms->getMyRoom()->isMainRoom(); });
             conference.rooms.reset();
             return unless(timed && !inMain && inRoom && back, "not the rooms' time display");
         }},
        {"attendees.hasAttendeeList",
         [&] {
             // Built over the running meeting's attendee records; the conference has no list of
             // its own outside the checks that give it one.
             conference.attendeeList = std::make_shared<Meeting::Attendee::AttendeeListController>(meeting.attendees);
             const bool with = e.attendees.hasAttendeeList(conference);
             conference.attendeeList.reset();
             return unless(with && !e.attendees.hasAttendeeList(conference), "not the conference's list");
         }},
        {"attendees.showAttendeeList",
         [&] {
             conference.attendeeList = std::make_shared<Meeting::Attendee::AttendeeListController>(meeting.attendees);
             e.attendees.showAttendeeList(conference, true);
             // Both directions are read, so a member that ignored its flag would fail in one of
             // them.
             const bool shown = conference.attendeeList->isShown();
             e.attendees.showAttendeeList(conference, false);
             const bool hidden = !conference.attendeeList->isShown();
             conference.attendeeList.reset();
             return unless(shown && hidden, "the conference's list unchanged");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("meeting environment", meeting_members::names(), checks);

    // Explicit, because the end of the meeting is reported to the meeting controller, which must
    // still exist. The destructor calls leave() again later and finds nothing left to do.
    meeting.leave();
    // The fakes leave the registry while the composition still stands, before its controllers are
    // cleaned up.
    registry.restore();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    // This switch is set on the class and so holds for the whole process; it is turned off again
    // for the tests that run after this one.
    UCC::Client::setAllowPlainLoginForTesting(false);
}

}  // namespace
}  // namespace meeting_walk
