// The session facade's conference control, queries, messages, broadcasts, rooms and timers, driven from the test's
// thread while the SDK io context runs on a thread of its own, against the fake conference bridge.
#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rz::session_conference_test {

using cvn::testing::FakeConferenceServer;
using types::SessionId;

// Polls a condition that another thread makes true; bounded in time and in rounds.
bool becomes(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    // The condition runs on the calling thread, over and over, so it must only read what may be
    // read while the SDK thread works. It may also store what it found, as the command test does
    // with the line it matched.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Each round sleeps at least 2 ms, so 20000 rounds take 40 s or more; with the default bound
    // of 10 s the deadline ends the loop first, and the round count only matters for a longer
    // bound.
    for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the loop: the condition may have come true during the final sleep, and a
    // bound of zero still gets one check.
    return condition();
}

// A command line without its command id: "KEYWORD args".
std::string shapeOf(const std::string& line) {
    // "SET-TIMER 12 60 CONF-DROP" splits into the keyword "SET-TIMER", the id "12" and the rest "
    // 60 CONF-DROP", and comes back as "SET-TIMER 60 CONF-DROP". Ids depend on how many commands
    // went out before, so expected lines can't contain them.
    std::istringstream in(line);
    std::string keyword, id;
    in >> keyword >> id;
    std::string rest;
    // getline keeps the blank before the first argument, which is why keyword and rest can be
    // joined without adding one. For a bare "QA-TALK-NEXT 14" nothing is left to read, rest stays
    // empty and the keyword alone is returned.
    std::getline(in, rest);
    // A second word that is missing or not made of digits only is no command id, so such a line is
    // returned whole instead of losing an argument.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return line;
    return keyword + rest;
}

size_t warnings(const cvn::testing::LogCapture& logs, const std::string& text) {
    size_t n = 0;
    // The comparison adds 1 or 0 for each line, so a line counts once even when it contains the
    // text twice. Lines of other levels are passed over.
    for (const auto& line : logs.lines()) n += line.level == Log::WRN && line.text.find(text) != std::string::npos;
    return n;
}

// Each test body runs on the test's thread while sdkThread runs io, so what the SDK does after a
// call shows up later and has to be waited for with becomes, waitFor or onSdkThread. Members are
// built in the order they are declared, and that order matters here: the thread starts inside the
// constructor and uses io at once.
class FacadeSessionTest : public ::testing::Test {
protected:
    // The options go to the fake bridge at construction, so a test that needs another bridge has
    // to derive a fixture and pass its own. The thread's function touches nothing but io, since
    // session and own are not yet initialised when it starts.
    explicit FacadeSessionTest(FakeConferenceServer::Options options = {})
        : server(std::move(options)), guard(io.get_executor()), sdkThread([this] {
              // The service's start may have left the context stopped.
              io.restart();
              // Blocks until the context is stopped or runs out of work. The guard, built just
              // before the thread, counts as work, so run does not return while the queue is still
              // empty.
              io.run();
          }) {}
    // The order matters. The fixture lets go of the session while the SDK thread still runs; then
    // the guard goes and stop makes run return even with handlers still queued. The thread has to
    // be joined before members are destroyed, because destroying a joinable std::thread terminates
    // the program, and the environment is stopped only when nothing runs on io any more.
    ~FacadeSessionTest() override {
        session.reset();
        guard.reset();
        io.stop();
        sdkThread.join();
        environment.stop();
    }

    // As the lobby makes it; `configure` false leaves it without a meeting client.
    void makeSession(bool configure = true, boost::chrono::seconds waitLimit = MeetingClientSession::kWaitLimit) {
        // The session gets plain pointers to the fixture's io context and delegates, both of which
        // outlive the fixture's own hold on it: the destructor resets session before anything
        // else.
        session = boost::make_shared<MeetingClientSession>(waitLimit);
        session->setIOService(&io);
        session->setDelegatesProvider(&delegates);
        if (configure) {
            // A fatal assertion needs a function that returns void and leaves only that function,
            // so a failure here ends makeSession and not the test that called it.
            ASSERT_TRUE(session->init());
        }
    }

    // Only begins the call and returns its id; joining goes on in the background, so callers wait
    // for a delegate call or a state before they ask about the conference. A negative id counts as
    // failure, checked with EXPECT because a function with a result can't use ASSERT.
    types::CallId startCall(bool moderator = false) {
        MeetingSessionParameters p;
        p.phoneNumber = "8005550100";
        p.callingName = "Tester";
        p.wsURL = server.wsURL();
        if (moderator) {
            p.isModerator = true;
            // Taken from default options, which fits the fixture's server because neither fixture
            // here changes the pin.
            p.hostPin = FakeConferenceServer::Options().hostPin;
        }
        const types::CallId id = session->beginMeetingSession(p);
        EXPECT_GE(id, 0);
        return id;
    }

    // A call whose join script has been read, with attendee 7 (speaker) there before the caller.
    void joinCall(bool moderator = false) {
        // Added before the call starts, so that the conference already lists attendee 7 when the
        // caller arrives. The wait below relies on this, as it expects two attendees: 7 and the
        // caller.
        server.addAttendee({7, "Ann", "Speaker", "audio,video", "5550107"});
        makeSession();
        startCall(moderator);
        // Both parts are needed: the client id shows that the conference has named the caller, the
        // count that the attendee list has arrived. Only then can own be read and the tests
        // compare ids and counts.
        ASSERT_TRUE(becomes([&] {
            return session->getClientId() != SessionId() && session->getAttendeesCount(-2) == 2;
        })) << ::testing::PrintToString(delegates.texts());
        own = session->getClientId().value();
    }

    // Runs the function on the SDK thread and waits for it.
    void onSdkThread(const std::function<void()>& work) {
        // The task's future becomes ready once the work has run, so whatever the work wrote can
        // then be read on the test's thread. With an empty function this is a plain barrier behind
        // everything queued earlier. Calling it on the SDK thread would make that thread wait for
        // itself.
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        // A packaged_task can't be copied, so the handler refers to it instead of holding it.
        boost::asio::post(io, [&task] { task(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // Declared first, hence built before and destroyed after everything that refers to it: the
    // environment, the guard, the thread and the session.
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    cvn::testing::RecordingDelegates delegates;
    // Has to stand before sdkThread, otherwise run could find no work and return before the first
    // post.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    std::thread sdkThread;
    boost::shared_ptr<MeetingClientSession> session;
    // The caller's id in the conference, set by joinCall and 0 until then. Expected command lines
    // and notifications are built from it.
    uint32_t own = 0;
};

// Without a meeting client every method answers its default; the logged ones write one WRN line naming themselves
// (or the method they ask), the others none. The toggles still hand their work over and answer true.
TEST_F(FacadeSessionTest, WithoutAMeetingClientEachMethodAnswersItsDefault) {
    // init is skipped, so the session has its io context and delegates but no meeting client.
    makeSession(false);
    MeetingClientSession& s = *session;
    // Turns each result into text so that one table can hold methods of different types. A bool
    // prints as 1 or 0.
    const auto text = [](auto value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    // One row per call. Methods without a result are written as "call, std::string()": the comma
    // operator runs the call and then yields the empty string that the row expects.
    struct Case {
        std::string method;  // the name the WRN line carries; empty: none
        std::function<std::string()> call;
        std::string answer;  // "" for methods without a result
    };
    const SessionId seven(7);
    // Where the method named differs from the one called, the warning comes from an inner call:
    // isOnHold warns as getAttendee, and isScreenSharingActive as getPresenterId. The answer
    // 4294967295 is 0xFFFFFFFF, the unsigned value these methods give when they have nothing to
    // report.
    const std::vector<Case> cases = {
        {"", [&] { return text(s.toggleRecording()); }, "1"},
        {"", [&] { return text(s.toggleLock()); }, "1"},
        {"", [&] { return text(s.toggleClientHold()); }, "1"},
        {"", [&] { return text(s.isRecordingActive()); }, "0"},
        {"", [&] { return text(s.isRecordingAllowed()); }, "0"},
        {"", [&] { return text(s.isLocked()); }, "0"},
        {"isClientMuted", [&] { return text(s.isClientMuted()); }, "0"},
        {"", [&] { return text(s.isClientOnHold()); }, "0"},
        {"", [&] { return text(s.holdSelfAttendee(true, false)); }, "0"},
        {"", [&] { return s.dialout("a", "b", "c", ""), std::string(); }, ""},
        {"", [&] { return s.dialoutDrop(seven), std::string(); }, ""},
        {"", [&] { return s.setAttendeeCustomName(seven, "Ann", "", false), std::string(); }, ""},
        {"muteGroup", [&] { return text(s.muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker)); }, "0"},
        {"holdGroup", [&] { return text(s.holdGroup(true, types::CallRole::Speaker)); }, "0"},
        {"getGroupState",
         [&] {
             const GroupState g = s.getGroupState(types::CallRole::Speaker);
             // Six fields printed side by side, so a default state reads "000000". The enums are
             // cast to int to print as numbers.
             return text(int(g.callRole)) + text(int(g.mutePolicy)) + text(g.groupHold) + text(g.groupVideo) +
                    text(g.groupScreenSharing) + text(g.groupChat);
         },
         "000000"},
        {"qaMode", [&] { return text(s.qaMode(true)); }, "0"},
        {"", [&] { return text(s.isQAMode()); }, "0"},
        {"qaTalkNext", [&] { return text(s.qaTalkNext()); }, "0"},
        {"qaClearQueue", [&] { return text(s.qaClearQueue()); }, "0"},
        {"qaRequest", [&] { return text(s.qaRequest(seven, true)); }, "0"},
        {"qaAllowTalk", [&] { return text(s.qaAllowTalk(seven, true)); }, "0"},
        {"lobbyMode", [&] { return text(s.lobbyMode(types::LobbyMode::Wait)); }, "0"},
        {"lobbyDecision", [&] { return text(s.lobbyDecision(seven, true)); }, "0"},
        {"setAppData", [&] { return text(s.setAppData("x")); }, "0"},
        {"setModerator", [&] { return s.setModerator("4321"), std::string(); }, ""},
        {"setCapturingEnable", [&] { return s.setCapturingEnable(true), std::string(); }, ""},
        {"getCapturingEnable", [&] { return text(s.getCapturingEnable()); }, "0"},
        {"enableDesktopSharing", [&] { return s.enableDesktopSharing(true), std::string(); }, ""},
        {"isDesktopSharingEnabled", [&] { return text(s.isDesktopSharingEnabled()); }, "0"},
        {"updateDisplayConfiguration", [&] { return s.updateDisplayConfiguration(), std::string(); }, ""},
        {"setWelcomePromtEnabled", [&] { return s.setWelcomePromtEnabled(true), std::string(); }, ""},
        {"conferenceAttributeSet", [&] { return s.conferenceAttributeSet("a", "b"), std::string(); }, ""},
        {"conferenceAttributeSet",
         [&] {
             // Goes through conferenceAttributeSet, so the warning carries that name and not the
             // one called here.
             return s.setConferenceAttribute(meeting::Attribute(types::ConferenceAttributeType::EntryTones, 1u)),
                    std::string();
         },
         ""},
        {"", [&] { return text(s.getConferenceAttribute(types::ConferenceAttributeType::EntryTones)); }, "4294967295"},
        {"enableExternalCapture", [&] { return s.enableExternalCapture(true), std::string(); }, ""},
        {"externalDevCapability", [&] { return text(s.externalDevCapability() == vz::ViE::DevCapability()); }, "1"},
        {"setExternalDevCapability", [&] { return s.setExternalDevCapability({}), std::string(); }, ""},
        {"onExternalCaptureFrame",
         [&] { return text(s.onExternalCaptureFrame(nullptr, 0, vz::ViE::RawFormat::Type(0), 2, 2)); }, "0"},
        {"setCaptureHandler", [&] { return s.setCaptureHandler(nullptr), std::string(); }, ""},
        {"getMeetingId", [&] { return s.getMeetingId(); }, ""},
        {"getConferenceId", [&] { return text(s.getConferenceId()); }, "0"},
        {"getConferenceNumber", [&] { return text(s.getConferenceNumber()); }, "0"},
        {"getCreationDateTime", [&] { return text(s.getCreationDateTime()); }, "0"},
        {"getGUID", [&] { return s.getGUID(); }, ""},
        {"getCallingName", [&] { return s.getCallingName(); }, ""},
        {"", [&] { return text(int(s.getClientRole())); }, "0"},
        {"", [&] { return text(s.getClientExtraRole()); }, "0"},
        {"", [&] { return text(s.getClientMedias()); }, "0"},
        {"hasMedia", [&] { return text(s.hasMedia()); }, "0"},
        {"isVoIPCallActive", [&] { return text(s.isVoIPCallActive()); }, "0"},
        {"isVoIPCallMuted", [&] { return text(s.isVoIPCallMuted()); }, "0"},
        {"getAttendee", [&] { return text(s.isOnHold()); }, "0"},
        {"getPresenterId", [&] { return text(s.getPresenterId().value()); }, "0"},
        {"getPresenterId", [&] { return text(s.getPresenterId(0, {}).value()); }, "0"},
        {"isPresenter", [&] { return text(s.isPresenter()); }, "0"},
        {"isDirector", [&] { return text(s.isDirector()); }, "0"},
        {"getPromotedId", [&] { return text(s.getPromotedId().value()); }, "0"},
        {"getDirectorId", [&] { return text(s.getDirectorId().value()); }, "0"},
        {"getPresenterId", [&] { return text(s.isScreenSharingActive()); }, "0"},
        {"isScreenSharingPaused", [&] { return text(s.isScreenSharingPaused()); }, "0"},
        {"isScreenSharingEnabled", [&] { return text(s.isScreenSharingEnabled()); }, "0"},
        {"", [&] { return text(s.getPresenterTransferState()); }, "0"},
        {"getAttendee", [&] { return text(s.getAttendee(seven) == nullptr); }, "1"},
        {"getAbstractAttendee", [&] { return text(s.getAbstractAttendee(seven) == nullptr); }, "1"},
        {"getAttendeesCount", [&] { return text(s.getAttendeesCount(-2)); }, "0"},
        {"queryAbstractAttendees",
         [&] {
             // Set only if the predicate is called. It has to stay false, which shows that no
             // attendee is offered when there is no client.
             bool asked = false;
             s.queryAbstractAttendees([&](const boost::shared_ptr<IMeetingAttendeePrivate>&) { return asked = true; },
                                      {});
             return text(asked);
         },
         "0"},
        {"getSpeakerLevel", [&] { return text(s.getSpeakerLevel(seven)); }, "0"},
        {"isBroadcaster", [&] { return text(s.isBroadcaster(seven)); }, "0"},
        {"getActiveSpeakerAttendee", [&] { return text(s.getActiveSpeakerAttendee().value()); }, "0"},
        {"getActiveSpeakers",
         [&] {
             // Each id prints as its value, so "000" means three ids of value 0, although two
             // speakers were asked for. A configured session answers with an empty list instead,
             // which another test checks.
             std::string ids;
             for (SessionId id : s.getActiveSpeakers(2)) ids += text(id.value());
             return ids;
         },
         "000"},
        {"announceActiveSpeaker", [&] { return s.announceActiveSpeaker(true, true), std::string(); }, ""},
        {"getVideoSource", [&] { return text(s.getVideoSource(seven)); }, "4294967295"},
        {"sendPrivateMessage", [&] { return text(s.sendPrivateMessage(seven, "hi")); }, "0"},
        {"sendRoomMessage", [&] { return text(s.sendRoomMessage(1, "hi")); }, "0"},
        {"sendBroadcastMessage", [&] { return text(s.sendBroadcastMessage(1, "hi")); }, "0"},
        {"startRecordingBroadcast", [&] { return s.startRecordingBroadcast("u", false, "", ""), std::string(); }, ""},
        {"stopRecordingBroadcast", [&] { return s.stopRecordingBroadcast(), std::string(); }, ""},
        {"pauseRecordingBroadcast", [&] { return s.pauseRecordingBroadcast(), std::string(); }, ""},
        {"playRecordingBroadcast", [&] { return s.playRecordingBroadcast(), std::string(); }, ""},
        {"seekRecordingBroadcast", [&] { return s.seekRecordingBroadcast(5), std::string(); }, ""},
        {"getRecordingBroadcastDuration", [&] { return text(s.getRecordingBroadcastDuration()); }, "0"},
        {"getRecordingBroadcastProgress", [&] { return text(s.getRecordingBroadcastProgress()); }, "0"},
        {"getBroadcastResourceAudioUrl", [&] { return s.getBroadcastResourceAudioUrl(); }, ""},
        {"getBroadcastResourceVizianoUrl", [&] { return s.getBroadcastResourceVizianoUrl(); }, ""},
        {"startPresentationBroadcast", [&] { return s.startPresentationBroadcast("u", "p"), std::string(); }, ""},
        {"stopPresentationBroadcast", [&] { return s.stopPresentationBroadcast(), std::string(); }, ""},
        {"showPresentationPage", [&] { return s.showPresentationPage("p"), std::string(); }, ""},
        {"getPresentationUrl", [&] { return s.getPresentationUrl(); }, ""},
        {"getPresentationPageUrl", [&] { return s.getPresentationPageUrl(); }, ""},
        {"getBroadcastingState", [&] { return text(int(s.getBroadcastingState())); }, "0"},
        {"getBroadcasterOwnerId", [&] { return text(s.getBroadcasterOwnerId().value()); }, "0"},
        {"sendRawRTMessage", [&] { return s.sendRawRTMessage("X 1"), std::string(); }, ""},
        {"toggleSpcRecording", [&] { return s.toggleSpcRecording(), std::string(); }, ""},
        {"startSpcRecording", [&] { return s.startSpcRecording("a", "b", "c"), std::string(); }, ""},
        {"stopSpcRecording", [&] { return s.stopSpcRecording(), std::string(); }, ""},
        {"isSpcRecordingActive", [&] { return text(s.isSpcRecordingActive(seven)); }, "0"},
        {"reactWithEmoji", [&] { return s.reactWithEmoji(types::ReactionType::Like), std::string(); }, ""},
        {"createSubConferenceRooms", [&] { return s.createSubConferenceRooms(3), std::string(); }, ""},
        {"closeSubConferenceRooms", [&] { return s.closeSubConferenceRooms(), std::string(); }, ""},
        {"updateSubConferenceRooms", [&] { return s.updateSubConferenceRooms({}), std::string(); }, ""},
        {"setSubConferenceRoomTimeout", [&] { return s.setSubConferenceRoomTimeout(1, 30, true), std::string(); }, ""},
        {"setCallDropTimer", [&] { return s.setCallDropTimer(30, seven), std::string(); }, ""},
        {"setConferenceDropTimer", [&] { return s.setConferenceDropTimer(60), std::string(); }, ""},
        {"deleteConferenceTimer", [&] { return s.deleteConferenceTimer(5), std::string(); }, ""},
        {"saveBundle", [&] { return s.saveBundle(), std::string(); }, ""},
        {"restoreBundle", [&] { return s.restoreBundle("b"), std::string(); }, ""},
        {"retainedCalls", [&] { return text(s.retainedCalls().size()); }, "0"},
        {"retainCall", [&] { return text(s.retainCall(3)); }, "0"},
        {"hangupCall", [&] { return s.hangupCall(3), std::string(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.empty() ? c.answer : c.method);
        // A line of its own between rows, so that the logger's folding of repeats keeps each row's line.
        LOGF(Log::INF, "[test] row %s", c.method.c_str());
        // A fresh capture for each row, opened after the separating line and before the call, so
        // that only warnings written during this row are compared.
        cvn::testing::LogCapture logs;
        EXPECT_EQ(c.call(), c.answer);
        std::vector<std::string> wrn;
        for (const auto& line : logs.lines())
            if (line.level == Log::WRN) wrn.push_back(line.text);
        // Either no warning at all or exactly one with this exact text, for example "muteGroup:
        // meeting client is not configured". A second warning from a nested call would fail the
        // row too.
        if (c.method.empty())
            EXPECT_TRUE(wrn.empty()) << ::testing::PrintToString(wrn);
        else
            EXPECT_EQ(wrn, std::vector<std::string>{c.method + ": meeting client is not configured"});
    }
    // The toggles' work and the unguarded posts found no client: nothing reached a bridge or a delegate.
    std::promise<void> drained;
    // Handlers posted earlier are ahead of this one on the SDK thread, so once the promise is set
    // the toggles' work has run as well. Without this wait the two checks below could pass merely
    // because that work had not started.
    boost::asio::post(io, [&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(delegates.calls().empty()) << ::testing::PrintToString(delegates.texts());
    EXPECT_EQ(server.calls(), 0);

    // Without an io context nothing is handed over, and the toggles say so.
    const auto detached = boost::make_shared<MeetingClientSession>();
    // The result only says whether the work was handed over. With an io context the same toggle
    // answered true above even though no client was there to act on it.
    EXPECT_FALSE(detached->toggleRecording());
    EXPECT_FALSE(detached->toggleLock());
    EXPECT_FALSE(detached->toggleClientHold());
}

// Every operation that ends in an in-call command, from the test's thread, as the bridge reads it.
TEST_F(FacadeSessionTest, EachOperationReachesTheBridgeAsItsCommand) {
    joinCall();
    // HOLD-SELF and SET-TELEMOJI carry the caller's own id, which the conference gives out, so
    // their expected lines are put together at run time.
    const std::string self = std::to_string(own);
    struct Case {
        std::function<void()> operation;
        std::string line;  // as the bridge reads it, without the command id
    };
    MeetingClientSession& s = *session;
    const SessionId seven(7);
    // The rows share one call and run in order, so an earlier row can set the state for a later
    // one: the presentation is opened, then turned to page 2, then stopped. Chat text travels in
    // base64, "hi" as "aGk=". In the raw message row the 77 stands where the command id goes, so
    // shapeOf drops it and "CUSTOM raw text" is left.
    const Case cases[] = {
        {[&] { EXPECT_TRUE(s.toggleRecording()); }, "RECORDING True"},
        {[&] { EXPECT_TRUE(s.toggleLock()); }, "SECURE True"},
        {[&] { EXPECT_TRUE(s.holdSelfAttendee(true, true)); }, "HOLD-SELF True " + self + " novoice"},
        {[&] { EXPECT_TRUE(s.muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker)); },
         "MUTE-GROUP Strict Speaker"},
        {[&] { EXPECT_TRUE(s.holdGroup(true, types::CallRole::Listener)); }, "HOLD-GROUP True Listener"},
        {[&] { EXPECT_TRUE(s.qaMode(true)); }, "QA-MODE True"},
        {[&] { EXPECT_TRUE(s.qaRequest(seven, true)); }, "QA-REQUEST 7 True"},
        {[&] { EXPECT_TRUE(s.qaAllowTalk(seven, false)); }, "QA-TALK 7 False"},
        {[&] { EXPECT_TRUE(s.qaTalkNext()); }, "QA-TALK-NEXT"},
        {[&] { EXPECT_TRUE(s.qaClearQueue()); }, "QA-CLEAR-QUEUE"},
        {[&] { EXPECT_TRUE(s.lobbyMode(types::LobbyMode::Reject)); }, "LOBBY-MODE reject"},
        {[&] { EXPECT_TRUE(s.lobbyDecision(seven, true)); }, "LOBBY-ADMIT 7"},
        {[&] { EXPECT_TRUE(s.lobbyDecision(seven, false)); }, "LOBBY-REJECT 7"},
        {[&] { EXPECT_TRUE(s.setAppData("state-1")); }, "APPDATA state-1"},
        {[&] { s.conferenceAttributeSet("entry_tones", "off"); }, "ATTRIBUTE-SET entry_tones off"},
        {[&] { s.reactWithEmoji(types::ReactionType::Like); }, "SET-TELEMOJI " + self + " 2"},
        {[&] { s.dialout("5550199", "Bob", "en", ""); }, "DIALOUT 5550199 Bob en"},
        {[&] { s.dialoutDrop(SessionId(900)); }, "DIALOUT-DROP 900"},
        {[&] { s.setAttendeeCustomName(seven, "Ann B", "ann@host", true); },
         "SET-CUSTOMNAME 7 '\"Ann B\" <sip: ann@host>'"},
        {[&] { s.sendRoomMessage(2, "hi"); }, "CHAT-SEND SC:2 aGk="},
        {[&] { s.sendBroadcastMessage(1, "hi"); }, "CHAT-SEND Moderator aGk="},
        {[&] { s.startPresentationBroadcast("https://p.test/deck", "1"); }, "PP_OPEN"},
        {[&] { s.showPresentationPage("2"); }, "PP_SHOW 2"},
        {[&] { s.stopPresentationBroadcast(); }, "PP_STOP"},
        {[&] { s.pauseRecordingBroadcast(); }, "RP_PAUSE"},
        {[&] { s.playRecordingBroadcast(); }, "RP_PLAY"},
        {[&] { s.seekRecordingBroadcast(10); }, "RP_SEEK 10"},
        {[&] { s.stopRecordingBroadcast(); }, "RP_STOP"},
        {[&] { s.sendRawRTMessage("CUSTOM 77 raw text"); }, "CUSTOM raw text"},
        {[&] { s.stopSpcRecording(); }, "SPC-RECORDING False"},
        {[&] { s.createSubConferenceRooms(3); }, "SUBCONFERENCE-ROOMS +3"},
        {[&] { s.createSubConferenceRooms(0x100000004ull); }, "SUBCONFERENCE-ROOMS +4"},  // the low 32 bits
        {[&] {
             // The two entries reach the bridge as the single word 12, with nothing between them.
             s.updateSubConferenceRooms({1, 2});
         },
         "SUBCONFERENCE-ROOMS 12"},
        {[&] { s.closeSubConferenceRooms(); }, "SUBCONFERENCE-ROOMS -"},
        {[&] { s.setSubConferenceRoomTimeout(2, 45, true); }, "SET-TIMER 45 SUBCONF-ROOM-CLOSE 2"},
        {[&] { s.setSubConferenceRoomTimeout(2, 45, false); }, "SET-TIMER 45 SUBCONF-STOP 2"},
        {[&] { s.setCallDropTimer(30, seven); }, "SET-TIMER 30 DROP 7"},
        {[&] { s.setConferenceDropTimer(60); }, "SET-TIMER 60 CONF-DROP"},
        {[&] { s.deleteConferenceTimer(5); }, "DELETE-TIMER 5"},
        {[&] { s.saveBundle(); }, "BUNDLE-SAVE"},
        {[&] { s.restoreBundle("bundle-9"); }, "BUNDLE-RESTORE bundle-9"},
        {[&] { s.setModerator("4321"); }, "SET-MODERATOR 4321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Taken before the operation, so that only lines the bridge reads afterwards can match.
        // Several rows share a keyword, SET-TIMER for one, and would otherwise find the line of an
        // earlier row.
        const size_t before = server.clientLines().size();
        // For a line without arguments find gives npos, and substr then takes the whole line as
        // the keyword.
        const std::string keyword = c.line.substr(0, c.line.find(' '));
        c.operation();
        std::string got;
        EXPECT_TRUE(becomes([&] {
            // A copy taken anew in each round, because the bridge goes on receiving lines while
            // this loop runs. The prefix compared ends in a blank, which keeps "QA-TALK" from
            // matching "QA-TALK-NEXT"; the first new line with the keyword is kept in got for the
            // check after the wait.
            const std::vector<std::string> lines = server.clientLines();
            for (size_t i = before; i < lines.size(); ++i)
                if (lines[i].rfind(keyword + " ", 0) == 0) return got = shapeOf(lines[i]), true;
            return false;
        })) << ::testing::PrintToString(server.clientLines());
        // The players' open lines carry the controller's arguments; only their keyword is checked.
        if (c.line.find(' ') == std::string::npos && keyword.rfind("PP_OPEN", 0) == 0)
            EXPECT_EQ(got.rfind(keyword, 0), 0u) << got;
        else
            EXPECT_EQ(got, c.line);
    }
}

// Chat ids come from the call's command counter on the caller's thread: they rise, each message goes out under its
// own id, and the chat delegate names it in the result.
TEST_F(FacadeSessionTest, ChatIdsRiseAndNameTheirResults) {
    joinCall();
    const uint32_t first = session->sendPrivateMessage(SessionId(7), "one");
    const uint32_t second = session->sendPrivateMessage(SessionId(7), "two");
    // 0 is what sendPrivateMessage answers without a client, so it can't be a message's id, and
    // going on with it would make the checks below meaningless.
    ASSERT_NE(first, 0u);
    // Only the order is checked, not a step of one, since other commands of the call draw on the
    // same counter.
    EXPECT_GT(second, first);
    ASSERT_TRUE(delegates.waitFor("onMessageSent", 2)) << ::testing::PrintToString(delegates.texts());
    std::vector<std::string> sent;
    for (const auto& c : delegates.callsNamed("onMessageSent")) sent.push_back(c.text());
    // Compared as a list, so the results must also arrive in the order in which the messages were
    // sent.
    EXPECT_EQ(sent, (std::vector<std::string>{"onMessageSent(" + std::to_string(first) + ")",
                                              "onMessageSent(" + std::to_string(second) + ")"}));
    // The id returned to the caller is the one on the wire: the first message reads "CHAT-SEND",
    // its id, 7 and "b25l", the base64 of "one".
    EXPECT_TRUE(
        server.clientSent("CHAT-SEND " + std::to_string(first) + " 7 " + FakeConferenceServer::base64Encode("one")));
    EXPECT_TRUE(
        server.clientSent("CHAT-SEND " + std::to_string(second) + " 7 " + FakeConferenceServer::base64Encode("two")));
}

// The call's state as the conference reported it, read on the test's thread.
TEST_F(FacadeSessionTest, QueriesReadTheConferencesState) {
    // Joins with the host pin, on which the Moderator role checked below depends.
    joinCall(true);
    // The fixture's server was built from default options too, so a second default set holds the
    // values it reports.
    const FakeConferenceServer::Options bridge;
    EXPECT_EQ(session->getConferenceId(), bridge.conferenceId);
    EXPECT_EQ(session->getConferenceNumber(), bridge.conferenceNumber);
    EXPECT_EQ(session->getCreationDateTime(), bridge.createdAt);
    EXPECT_EQ(session->getGUID(), bridge.guid);
    EXPECT_EQ(session->getClientRole(), types::CallRole::Moderator);
    EXPECT_EQ(session->getAttendeesCount(-2), 2u);
    EXPECT_EQ(session->getAttendeesCount(-1), 2u);
    EXPECT_EQ(session->getAttendeesCount(3), 0u);
    ASSERT_TRUE(session->getAttendee(SessionId(7)));
    EXPECT_EQ(session->getAttendee(SessionId(7))->getName(), "Ann");
    EXPECT_EQ(session->getSpeakerLevel(SessionId(99)), 0u);
    EXPECT_FALSE(session->isOnHold());
    EXPECT_TRUE(session->isRecordingAllowed()) << "attendee 7 has media";
    // The conference has reported no entry tones, and the answer is the same 0xFFFFFFFF that a
    // session without a client gives.
    EXPECT_EQ(session->getConferenceAttribute(types::ConferenceAttributeType::EntryTones), 0xFFFFFFFFu);
    std::vector<uint32_t> seen;
    session->queryAbstractAttendees(
        [&](const boost::shared_ptr<IMeetingAttendeePrivate>& a) {
            seen.push_back(a->getId().value());
            return true;
        },
        {});
    // The list is read right after the call, so the query has to visit everybody before it
    // returns. The order counts as well: attendee 7 was there before the caller.
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, own}));

    // The local media as the conference reports them: only the audio bit makes a VoIP call.
    struct Media {
        const char* words;
        unsigned flags;
        bool voip;
    };
    // Audio is 1, screensharing 2 and video 4, so "audio,video" gives 5 and "screensharing,video"
    // 6; voip is true just where the 1 is included. No row has the flags of the row before it, so
    // the wait can't be met by the old value.
    for (const Media& m :
         {Media{"video", 4, false}, Media{"audio,video", 5, true}, Media{"screensharing,video", 6, false},
          Media{"screensharing", 2, false}, Media{"audio", 1, true}}) {
        SCOPED_TRACE(m.words);
        server.send("NOTIFY-SET_MEDIA " + std::to_string(own) + " " + m.words);
        EXPECT_TRUE(becomes([&] { return session->getClientMedias() == m.flags; })) << session->getClientMedias();
        EXPECT_EQ(session->isVoIPCallActive(), m.voip);
        EXPECT_TRUE(session->hasMedia());
    }

    // Hold and presenting as the conference reports them.
    server.send("NOTIFY-HOLD True False True " + std::to_string(own));
    EXPECT_TRUE(becomes([&] { return session->isOnHold(); }));
    // Checked before attendee 7 presents, so that the wait for true further down proves a change.
    EXPECT_FALSE(session->isScreenSharingActive());
    server.attendeePresents(7);
    EXPECT_TRUE(becomes([&] { return session->getPresenterId(-1, {}) == SessionId(7); }));
    // The second argument lists ids to leave out: with 7 excluded no presenter remains, and the
    // answer is the empty id.
    EXPECT_EQ(session->getPresenterId(-1, {SessionId(7)}), SessionId());
    EXPECT_TRUE(becomes([&] { return session->isScreenSharingActive(); }));
    EXPECT_EQ(session->getPresenterId(), SessionId(7));

    // A promotion the local client asked for is pending until the conference names the promoted attendee.
    EXPECT_EQ(session->getPresenterTransferState(), 0u);
    session->promoteAsPresenter(SessionId(7), false);
    // The state goes 0, 1, 0. This wait has to see the 1 before the take-back is asked for, or the
    // last check could pass on the 0 from the start.
    EXPECT_TRUE(becomes([&] { return session->getPresenterTransferState() == 1; }));
    session->initiateTakeBackSequence();
    EXPECT_TRUE(becomes([&] { return session->getPresenterTransferState() == 0; }));
}

// A recording broadcast that is not idle hides the presentation's state and owner; once it is over, the
// presentation's show again.
TEST_F(FacadeSessionTest, BroadcastStateAndOwnerPreferTheRecording) {
    joinCall();
    EXPECT_EQ(session->getBroadcastingState(), types::BroadcasterState::Idle);
    EXPECT_EQ(session->getBroadcasterOwnerId(), SessionId());
    session->startPresentationBroadcast("https://p.test/deck", "");
    ASSERT_TRUE(becomes([&] { return session->getPresentationUrl() == "https://p.test/deck"; }));
    server.send("NOTIFY-PP_OWNER 7");
    ASSERT_TRUE(becomes([&] { return session->getBroadcasterOwnerId() == SessionId(7); }));
    // Kept for comparison instead of naming a particular state: the test needs only that it is not
    // Idle, that the recording hides it and that it comes back.
    const types::BroadcasterState presenting = session->getBroadcastingState();
    ASSERT_NE(presenting, types::BroadcasterState::Idle);

    session->startRecordingBroadcast("https://r.test/a.mp3", false, "", "");
    // The duration shows that the recording's data have arrived, the changed state that the
    // recording now stands before the presentation. The owner is read only after both.
    ASSERT_TRUE(becomes([&] {
        return session->getRecordingBroadcastDuration() == 300 && session->getBroadcastingState() != presenting;
    }));
    EXPECT_FALSE(session->getBroadcastResourceAudioUrl().empty());
    EXPECT_EQ(session->getBroadcasterOwnerId(), SessionId(own)) << "the recording's owner";

    server.send("NOTIFY-RP_FINISHED");
    // The state and the owner are two reads: the second may still see the recording's owner for a moment.
    EXPECT_TRUE(becomes([&] {
        return session->getBroadcastingState() == presenting && session->getBroadcasterOwnerId() == SessionId(7);
    })) << "owner "
        << session->getBroadcasterOwnerId().value();
}

// The password is part of the bridge's options, which are fixed when the fixture is built, hence a
// fixture of its own. withPassword is static because it runs before the base class exists.
class PasswordSessionTest : public FacadeSessionTest {
protected:
    static FakeConferenceServer::Options withPassword() {
        FakeConferenceServer::Options options;
        options.password = "s3cret-pw";
        return options;
    }
    PasswordSessionTest() : FacadeSessionTest(withPassword()) {}
};

// A refused password is one WRN line with the bridge's code; the password itself is never logged.
TEST_F(PasswordSessionTest, RefusedPasswordIsOneWarningAndTheRightOneJoins) {
    // Opened before the session is made, so that the search for the passwords covers the whole
    // join and not just the refusal.
    cvn::testing::LogCapture logs;
    makeSession();
    startCall();
    ASSERT_TRUE(delegates.waitFor("sessionPasswordRequired")) << ::testing::PrintToString(delegates.texts());
    session->provideSessionPassword("wrong-pw");
    // The right password is given only after the refusal has been logged, which keeps the two
    // answers apart.
    EXPECT_TRUE(becomes([&] { return warnings(logs, "RT_PASSWORD response code=") > 0; }));
    session->provideSessionPassword("s3cret-pw");
    // One attendee, the caller alone, because this test adds nobody to the conference beforehand.
    EXPECT_TRUE(becomes([&] { return session->getAttendeesCount(-2) == 1; }))
        << ::testing::PrintToString(server.clientLines());
    // The two counts belong together: there is one response warning in all, so the accepted
    // password wrote none, and that one warning is the line with code=1.
    EXPECT_EQ(warnings(logs, "RT_PASSWORD response code="), 1u);
    EXPECT_EQ(warnings(logs, "RT_PASSWORD response code=1"), 1u);
    // Goes through captured lines of every level, since a password in an INF line would be a leak
    // as much as one in a warning.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.text.find("wrong-pw"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("s3cret-pw"), std::string::npos) << line.text;
    }
}

// A configured session outside a call: the client answers, not the defaults of a missing one.
TEST_F(FacadeSessionTest, ConfiguredSessionWithoutACallAnswersFromTheClient) {
    cvn::testing::LogCapture logs;
    makeSession();
    EXPECT_FALSE(session->isRecordingAllowed()) << "nobody has media and nothing records";
    EXPECT_TRUE(session->getActiveSpeakers(3).empty()) << "the store's empty list, not three empty ids";
    EXPECT_EQ(session->getAttendeesCount(-2), 0u);
    EXPECT_EQ(session->getVideoSource(SessionId(7)), 0xFFFFFFFFu);
    EXPECT_EQ(session->getPresenterTransferState(), 0u);
    EXPECT_TRUE(session->getCapturingEnable());
    // An attendee count of 0 and a video source of 0xFFFFFFFF are also the answers given without a
    // client, but then each comes with this warning. Its absence shows that the client was asked.
    EXPECT_EQ(warnings(logs, "meeting client is not configured"), 0u);
}

// Work queued before a clean-up runs after it, finds no client and does nothing; nothing it touches is gone.
TEST_F(FacadeSessionTest, WorkQueuedBeforeACleanUpFindsNoClient) {
    joinCall();
    std::promise<void> release;
    // A shared_future can be copied into the handler, which a plain future can't.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    // Holds the SDK thread inside this handler, so that everything posted meanwhile queues up in a
    // known order. The wait is bounded, so the thread comes free even if nobody releases it.
    boost::asio::post(io, [&entered, released] {
        entered.set_value();
        released.wait_for(std::chrono::seconds(20));
    });
    // Until the handler has been entered, work posted earlier may still be running; from here on
    // the SDK thread is known to be held.
    entered.get_future().wait();
    const auto facade = session;
    // Queued ahead of the three operations below, so it runs before their work. The handler's copy
    // of the pointer keeps the session alive until then.
    boost::asio::post(io, [facade] { facade->onCleanUp(); });
    // The client is still there for these callers, so each hands its work over behind the clean-up.
    EXPECT_TRUE(session->muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker));
    session->setAttendeeCustomName(SessionId(7), "Late", "", false);
    session->dialout("5550199", "Bob", "en", "");
    const size_t before = server.clientLines().size();
    release.set_value();
    // An empty task behind all of them: when it has run, the clean-up and the three pieces of work
    // have run too. It has to follow the release, or it would wait behind the blocked handler.
    onSdkThread([] {});
    EXPECT_EQ(session->getClientId(), SessionId());
    const std::vector<std::string> lines = server.clientLines();
    for (size_t i = before; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // rfind with position 0 tests only the start of the line. "DIALOUT" without a blank covers
        // "DIALOUT-DROP" as well.
        EXPECT_TRUE(line.rfind("MUTE-GROUP", 0) != 0 && line.rfind("SET-CUSTOMNAME", 0) != 0 &&
                    line.rfind("DIALOUT", 0) != 0)
            << line;
    }
}

// retainedCalls asked on the SDK thread (from a delegate, say) runs inline: it cannot wait for its own thread. The
// short limit makes a wait that wrongly queued behind the caller come back empty instead of hanging.
TEST_F(FacadeSessionTest, RetainedCallsRunInlineOnTheSdkThread) {
    // The 3 s limit lies below the 10 s that onSdkThread waits, so a wrongly queued request would
    // end as an empty list, which the last check catches, and not as a timeout there.
    makeSession(true, boost::chrono::seconds(3));
    const types::CallId call = startCall();
    ASSERT_TRUE(delegates.waitFor("sessionEstablished")) << ::testing::PrintToString(delegates.texts());
    EXPECT_TRUE(session->retainedCalls().empty());
    cvn::testing::LogCapture logs;
    // True means only that the request was handed to the SDK thread. That the id is not the active
    // call comes out there and shows in the log.
    EXPECT_TRUE(session->retainCall(call + 7));
    EXPECT_TRUE(becomes([&] { return warnings(logs, "retainCall cid=" + std::to_string(call + 7) + " refused") == 1; }))
        << "a call that is not the active one is refused on the SDK thread, not thrown at the caller";
    EXPECT_TRUE(session->retainedCalls().empty());
    EXPECT_TRUE(session->retainCall(call));
    // Polled, because retainCall returns before the SDK thread has retained the call.
    ASSERT_TRUE(becomes([&] { return session->retainedCalls() == std::vector<types::CallId>{call}; }));
    std::vector<types::CallId> inside;
    // Written on the SDK thread and read after onSdkThread has seen the task finish, so the two
    // accesses to inside do not overlap.
    onSdkThread([&] { inside = session->retainedCalls(); });
    EXPECT_EQ(inside, std::vector<types::CallId>{call});
}

}  // namespace rz::session_conference_test
