/*
 * Exercises the client's request queue, its switching between sessions and its handling of
 * conference text, by calling its handlers directly and reading what it hands on. Requests such as
 * addMedia or startCall end up as notices collected by the signalling engine, which the tests take
 * out and compare as short strings. Engine reports are imitated by passing notices to the client's
 * handlers, and the resulting callbacks are recorded in order by a test client. Both run on an
 * io_context that the test polls itself, with a manual clock for the merge window, so nothing
 * happens until the test drains or advances. Taking notices or events also clears them, and many
 * tests do so just to drop the traffic of their setup.
 */
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/RTFilter.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace clienttest {

using vz::SIPNotice;
using vz::VoIPClient;
using Events = std::vector<std::string>;

// Records every callback as one short line, in order.
class RecordingClient : public VoIPClient {
public:
    // Codes and states are written as plain numbers, so expectations read like "call 4" for
    // ST_Active, "call 6" for ST_Terminating and "call 7" for ST_Terminated.
    void onCallStarted(ErrorCode code) override { add("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { add("hungup " + std::to_string(code)); }
    void onCallHungUpWithId(ErrorCode code, int callId) override {
        add("hungup " + std::to_string(code) + " of " + std::to_string(callId));
    }
    void onCallMuted(ErrorCode code) override { add("muted " + std::to_string(code)); }
    void onCallHeld(ErrorCode code) override { add("held " + std::to_string(code)); }
    void onCallStateChanged(State state) override { add("call " + std::to_string(state)); }
    void onRetainedCallStateChanged(State state, int callId) override {
        add("retained " + std::to_string(callId) + " " + std::to_string(state));
    }
    void onMediaStateChanged(MediaType type, State state) override {
        add("media " + std::to_string(type) + " " + std::to_string(state));
    }
    void onCallMessage(const std::string& text) override { add("rt " + text); }

    // exchange returns the recorded events and leaves an empty list, so each comparison covers the
    // time since the last take.
    Events take() { return std::exchange(events, {}); }

private:
    void add(std::string line) { events.push_back(std::move(line)); }
    Events events;
};

std::string describe(const SIPNotice& notice) {
    // The format is the notice type, then each media as type/mode/codec, then name=value pairs. A
    // request to add video reads "4 m4/0/-1 set_media=1": type 4 is SetMedia, media 4 is video and
    // -1 stands for no chosen codec.
    std::string out = std::to_string(notice.type());
    for (const auto& m : notice.media())
        out += " m" + std::to_string(m.type) + "/" + std::to_string(m.mode) + "/" + std::to_string(m.codec);
    for (const auto& [name, value] : notice.attributes())
        if (name != "info" && name != "call_id") out += " " + name + "=" + value;  // the ids have tests of their own
    return out;
}

// The text the owner receives: the lines that passed the session's RT filter, each ended by a line feed.
std::string passed(const std::string& text) {
    std::string out;
    // The library's own splitter is used, so the expectation follows the same line rules as the
    // client. "A 1\r\nB 2" becomes "A 1\nB 2\n": line ends are unified and the last line gets one
    // too.
    for (const std::string& line : vz::RTParser::split(text)) out += line + "\n";
    return out;
}

class ClientTest : public ::testing::Test {
protected:
    ClientTest() {
        // The service needs the test's io_context before the client is created, so that the
        // client's work lands on a queue the test controls.
        vz::VoIPService::instance()->setIOServiceForTesting(&io);
        client = std::make_unique<RecordingClient>();
    }
    ~ClientTest() override {
        // The order is deliberate. The client goes first, then the handlers it left behind run,
        // then the shared managers are released, and last the service lets go of io, which is a
        // member and dies right after this body.
        client.reset();
        drain();
        vz::OLCManager::cleanup();
        vz::SIPEngine::release();
        vz::VoIPService::instance()->setIOServiceForTesting(nullptr);
    }

    void drain() {
        // poll leaves a context without work in the stopped state, and a stopped context runs
        // nothing. restart is needed before every further round.
        io.restart();
        io.poll();
    }
    void advance(uint32_t ms) {
        // Moving the clock makes due timers ready; their handlers run in the drain that follows.
        clock.advance(ms);
        drain();
    }
    // The notices handed to the signalling engine since the last call, described one per line.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // Taking the notices empties the engine's list. A bare call to sent() therefore serves as
        // a reset in many tests.
        for (const SIPNotice& n : vz::SIPEngine::instance()->takeNoticesForTesting()) out.push_back(describe(n));
        return out;
    }
    std::vector<SIPNotice> sentNotices() { return vz::SIPEngine::instance()->takeNoticesForTesting(); }

    void reportCall(VoIPClient::State state, const std::shared_ptr<vz::VoIPSession>& from,
                    const std::function<void(vz::VoIPNotice&)>& extra = {}) {
        // Imitates a state report from the engine for a given session. extra can add attributes,
        // such as session_id or call_id, before the handler sees the notice, and the drain
        // delivers the callbacks the report causes.
        vz::VoIPNotice notice;
        notice.setAttribute("call_state", int(state));
        if (extra) extra(notice);
        client->onCallStateChangedHandler(notice, from.get());
        drain();
    }
    void reportCall(VoIPClient::State state) { reportCall(state, client->session()); }
    void reportMedia(VoIPClient::MediaType type, VoIPClient::State state,
                     VoIPClient::MediaMode mode = VoIPClient::MM_SendReceive) {
        vz::VoIPNotice notice;
        notice.setAttribute("media_type", int(type));
        notice.setAttribute("media_mode", int(mode));
        notice.setAttribute("media_state", int(state));
        // Audio reports carry codec 9, which is the value the audio engine is later expected to
        // hold as its active codec.
        if (type == VoIPClient::MT_Audio) notice.setAttribute("audio_codec", 9);
        client->onMediaStateChangedHandler(notice);
        drain();
    }
    // Starts a call to number and brings it to ST_Active with the conference session id 77.
    int activeCall(const std::string& number = "conf", const std::string& tag = "t") {
        VoIPClient::CallInfo info;
        info.ToNumber = number;
        // The returned id is the one the client assigned, starting at 0 for a new client. The
        // session id 77 given to the call is what the text-line tests match against: lines naming
        // 78 belong to some other conference. Notices and events from the setup are dropped, so
        // the caller starts with empty lists.
        const int id = client->startCall(info, tag);
        reportCall(VoIPClient::ST_Active, client->session(),
                   [](vz::VoIPNotice& n) { n.setAttribute("session_id", 77); });
        sent();
        client->take();
        return id;
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    std::unique_ptr<RecordingClient> client;
};

// The second argument is the codec. Two audio entries that differ just in codec let a test see
// which one survives a merge.
const VoIPClient::MediaInfo kAudio8(VoIPClient::MT_Audio, 8);
const VoIPClient::MediaInfo kAudio9(VoIPClient::MT_Audio, 9);
const VoIPClient::MediaInfo kVideo(VoIPClient::MT_Video, -1);
const VoIPClient::MediaInfo kScreen(VoIPClient::MT_ScreenSharing, -1);

TEST_F(ClientTest, AdditionsWithinTheMergeWindowLeaveAsOneNoticeAheadOfLaterRequests) {
    activeCall();
    client->addMedia({kAudio8});
    advance(50);
    client->addMedia({kVideo, kAudio9});
    client->holdCall(true);
    // The first addition opened the window and the second, at 50 ms, did not extend it. This
    // brings the time to 99 ms, with everything still held; one more millisecond closes it at 100.
    // Both additions then leave as one notice in which codec 9 has replaced codec 8, and the hold,
    // requested later, comes after it.
    advance(49);
    EXPECT_TRUE(sent().empty()) << "nothing leaves before the window ends";
    advance(1);
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "4 m1/0/9 m4/0/-1 all_prompts=1 audio_codec=9 set_media=1 welcome_prompt=1",
                          "5 enable=1",
                      }));

    // A removal is never merged and leaves at once while no window is open.
    client->delMedia({kVideo});
    // No advance is needed before this check, since a removal does not open a window. The 500 ms
    // that follow show that nothing was left behind.
    EXPECT_EQ(sent(), (std::vector<std::string>{"4 m4/0/-1 set_media=0"}));
    advance(500);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ClientTest, NoticesWaitForTheActiveCallState) {
    VoIPClient::CallInfo info;
    info.ToNumber = "conf";
    client->startCall(info, "");
    // The start itself does not wait for a state. What follows it does.
    ASSERT_EQ(sentNotices().size(), 1u);
    reportCall(VoIPClient::ST_Starting);

    client->addMedia({kVideo});
    client->sendDTMF("12");
    // 200 ms is twice the merge window, so the addition is ready by time but is still held by the
    // call state. Both requests then leave in the order they were made once the call becomes
    // active.
    advance(200);
    EXPECT_TRUE(sent().empty()) << "the window ran out while the call was starting";

    reportCall(VoIPClient::ST_Active);
    EXPECT_EQ(sent(), (std::vector<std::string>{"4 m4/0/-1 set_media=1", "6 dtmf=12"}));
    EXPECT_EQ(client->take(), (Events{"call 1", "call 4"}));
}

TEST_F(ClientTest, StartFoldsQueuedMediaAndHoldAndFillsDefaults) {
    struct Row {
        std::string setUrl;
        std::string callUrl;
        std::string email;
        std::string expectedUrl;
        std::string expectedEmail;
    };
    // A URL set on the client gets a closing slash if it has none, an empty one stays empty, and a
    // URL in the call's own info wins over it. The user's email falls back to the calling number
    // when the call gives none.
    const Row rows[] = {
        {"wss://sbc.test/gw", "", "", "wss://sbc.test/gw/", "me@calling"},
        {"wss://sbc.test/gw/", "", "own@mail", "wss://sbc.test/gw/", "own@mail"},
        {"", "", "", "", "me@calling"},
        {"wss://sbc.test/gw", "wss://other/", "", "wss://other/", "me@calling"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setUrl + " | " + row.callUrl);
        client = std::make_unique<RecordingClient>();
        sent();  // the replaced client's sessions hang up
        client->setSBCURL(row.setUrl);
        client->setCallingNumber("me@calling");
        client->setCallingName("Me");
        // Everything here is requested before a call exists. Audio stays, the screen is added and
        // taken away again, and the hold turns into an attribute, so the start notice carries one
        // media entry and hold=1. The digits cannot be folded in and are left in the queue.
        client->addMedia({kAudio8});
        client->addMedia({kScreen});
        client->delMedia({kScreen});
        client->holdCall(true);
        client->sendDTMF("5");

        VoIPClient::CallInfo info;
        info.SbcUrl = row.callUrl;
        info.ToNumber = "conf";
        info.UserEmail = row.email;
        client->startCall(info, "tag");
        const std::vector<SIPNotice> notices = sentNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(describe(notices[0]),
                  "1 m1/0/8 all_prompts=1 audio_codec=8 hold=1 secure_media=1 set_media=1 welcome_prompt=1");
        VoIPClient::CallInfo carried;
        // The call details travel serialized in the info attribute, which describe leaves out, so
        // they are unpacked and checked separately.
        carried.deserialize(notices[0].attribute("info"));
        EXPECT_EQ(carried.SbcUrl, row.expectedUrl);
        EXPECT_EQ(carried.UserEmail, row.expectedEmail);
        EXPECT_EQ(carried.UserName, "Me");
        EXPECT_EQ(carried.ToNumber, "conf");

        // The DTMF request stays queued until the call is active.
        reportCall(VoIPClient::ST_Active);
        EXPECT_EQ(sent(), (std::vector<std::string>{"6 dtmf=5"}));
    }
}

TEST_F(ClientTest, SecureMediaFollowsTheEnvironment) {
    struct Row {
        const char* value;
        const char* expected;
    };
    // Just the exact text "NO" turns secure media off. Lower case "no", "YES" and an unset
    // variable each leave it at 1.
    for (const Row row : {Row{"NO", "0"}, Row{"no", "1"}, Row{"YES", "1"}, Row{nullptr, "1"}}) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            setenv("QX_SECURE_MEDIA", row.value, 1);
        else
            unsetenv("QX_SECURE_MEDIA");
        client = std::make_unique<RecordingClient>();
        sent();
        // The arguments 5 and 6 arrive as session id and session key, and the false flag arrives
        // as ChatMode 1.
        client->startCall2("conf", 5, 6, false, "");
        const std::vector<SIPNotice> notices = sentNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].attribute("secure_media"), row.expected);
        VoIPClient::CallInfo carried;
        carried.deserialize(notices[0].attribute("info"));
        EXPECT_EQ(carried.ChatMode, 1u);
        EXPECT_EQ(carried.SessionId, 5u);
        EXPECT_EQ(carried.SessionKey, 6u);
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // run after this one.
    unsetenv("QX_SECURE_MEDIA");
}

TEST_F(ClientTest, CallIdsGrowAndAResumedCallKeepsItsId) {
    EXPECT_EQ(activeCall("a", "x"), 0);
    // Retaining alone does not free the client for another call. The session has to report its end
    // first, and then the client takes a new session while the retained call keeps the old one.
    client->retainCall(0);
    const std::shared_ptr<vz::VoIPSession> first = client->session();
    reportCall(VoIPClient::ST_Terminating, first);
    reportCall(VoIPClient::ST_Terminated, first);
    ASSERT_NE(client->session(), first) << "the retained call keeps its session; the client moves on";

    EXPECT_EQ(activeCall("b", "x"), 1);
    EXPECT_EQ(client->startCall2("a", 0, 0, true, "y"), 2) << "another tag is another call";
    // A retained call is recognised by number and tag together: "a" with "y" got the new id 2,
    // while "a" with "x" returns 0. A resume uses up no id, so the next new call gets 3 and not 4.
    EXPECT_EQ(client->startCall2("a", 0, 0, true, "x"), 0) << "the retained call resumes with its id";
    EXPECT_EQ(client->session(), first);
    EXPECT_EQ(client->startCall2("c", 0, 0, true, ""), 3);
}

TEST_F(ClientTest, RetainedCallLivesOnItsOwnSessionUntilResumed) {
    const int id = activeCall("a", "x");
    const std::shared_ptr<vz::VoIPSession> first = client->session();
    client->addMedia({kVideo});
    client->retainCall(id);
    const std::vector<SIPNotice> notices = sentNotices();
    // The video request was still inside its merge window when the call was retained. It is thrown
    // away instead of being sent, so the retain is the one notice that leaves.
    ASSERT_EQ(notices.size(), 1u) << "the queued addition is dropped";
    EXPECT_EQ(describe(notices[0]), "2 retain=1");
    EXPECT_EQ(notices[0].session(), first);
    EXPECT_EQ(client->videoEngine()->updatesForTesting(), 1u) << "the camera stops";
    EXPECT_EQ(client->retainedCallIDs(), (std::vector<int>{id}));

    // Every request on the retained call is refused with its own text.
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[&] { client->addMedia({kVideo}); }, "Skip adding media request: call is retained"},
        {[&] { client->delMedia({kVideo}); }, "Skip removing media request: call is retained"},
        {[&] { client->enableBroadcasting(VoIPClient::MT_Video, true, false, false); },
         "Skip broadcast changing request: call is retained"},
        {[&] { client->muteCall(true); }, "Skip mute request: call is retained"},
        {[&] { client->holdCall(true); }, "Skip hold request: call is retained"},
        {[&] { client->sendDTMF("1"); }, "Skip DTMF sending request: call is retained"},
        {[&] { client->sendMessage("PING 1"); }, "Skip message sending request: call is retained"},
        {[&] { client->retainCall(id + 1); }, "Only active call can be retained"},
    };
    // Each request must throw with its own text, and a request that returns normally is recorded
    // as a failure. The last entry differs in kind: it tries to retain an id that is not the
    // active call. The empty list after the loop shows that no refused request left a notice
    // behind.
    for (const auto& [request, text] : refused) {
        SCOPED_TRACE(text);
        try {
            request();
            ADD_FAILURE() << "not refused";
        } catch (const vz::VoIPException& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    EXPECT_TRUE(sent().empty());

    reportCall(VoIPClient::ST_Terminating, first);
    reportCall(VoIPClient::ST_Terminated, first);
    // Until it terminates, the retained call is still on the current session, so its states arrive
    // as ordinary call states 6 and 7. After that the client holds another session.
    EXPECT_EQ(client->take(), (Events{"call 6", "call 7"}));
    const std::shared_ptr<vz::VoIPSession> second = client->session();
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->isRetained());

    // While retained, the old session delivers call states under the call id and nothing else.
    reportCall(VoIPClient::ST_Active, first);
    // Results reported on the retained session, such as started or muted, are dropped. Of the
    // three reports, just the state comes through, as "retained 0 4" with the call id.
    first->callStarted(VoIPClient::EC_Success);
    first->callMuted(VoIPClient::EC_Success);
    drain();
    EXPECT_EQ(client->take(), (Events{"retained 0 4"}));
    reportCall(VoIPClient::ST_Active, std::make_shared<vz::VoIPSession>());
    EXPECT_TRUE(client->take().empty()) << "a session that is neither current nor retained is ignored";

    // Resuming: the old session becomes current again; the first answer on it belongs to the cut exchange.
    EXPECT_EQ(client->startCall2("a", 0, 0, true, "x"), id);
    // Resuming sends SetMedia with retained_start on the old session rather than a StartCall. The
    // two sessions swap roles: the first is current again and the second now counts as retained,
    // though no call is listed as retained any more.
    const std::vector<SIPNotice> resume = sentNotices();
    ASSERT_EQ(resume.size(), 1u);
    EXPECT_EQ(resume[0].type(), SIPNotice::SetMedia);
    EXPECT_EQ(resume[0].attribute("retained_start"), "1");
    EXPECT_EQ(resume[0].session(), first);
    EXPECT_FALSE(first->isRetained());
    EXPECT_TRUE(second->isRetained());
    EXPECT_TRUE(client->retainedCallIDs().empty());

    // Only the first response after a resume is swallowed, here "RESPONSE 3 0". The PING and
    // response 4 in the same message pass, and so does response 5 in the next one.
    client->onCallMessageHandler("RESPONSE 3 0\r\nPING 9\r\nRESPONSE 4 0");
    drain();
    client->onCallMessageHandler("RESPONSE 5 0");
    drain();
    EXPECT_EQ(client->take(), (Events{"rt PING 9\nRESPONSE 4 0\n", "rt RESPONSE 5 0\n"}));
}

TEST_F(ClientTest, RetainedIdsListTheMostRecentlyRetainedLast) {
    std::vector<int> ids;
    for (const char* number : {"a", "b", "c"}) {
        ids.push_back(activeCall(number, ""));
        const std::shared_ptr<vz::VoIPSession> was = client->session();
        client->retainCall(ids.back());
        // The end of the old session is what moves the client to a new one, so each loop can start
        // another call while the earlier ones stay retained.
        reportCall(VoIPClient::ST_Terminated, was);
        const std::vector<int> listed = client->retainedCallIDs();
        ASSERT_EQ(listed.size(), ids.size());
        EXPECT_EQ(listed.back(), ids.back());
        // Just the last position is fixed. The order of the others is left open, so they are
        // compared as a set.
        EXPECT_TRUE(std::is_permutation(listed.begin(), listed.end(), ids.begin()));
    }
    EXPECT_EQ(client->retainedCallIDs().back(), 2);

    // Hanging up a retained call ends it on its own session; its line goes when that session terminates.
    const std::vector<int> before = client->retainedCallIDs();
    sent();
    client->hangUpCall(1);
    const std::vector<SIPNotice> notices = sentNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type(), SIPNotice::HangUp);
    // The notice must go to the session of retained call 1; on the current session it would end
    // the wrong call. The call stays listed until that session reports its end, which the program
    // hears as "retained 1 7".
    EXPECT_NE(notices[0].session(), client->session());
    reportCall(VoIPClient::ST_Terminated, notices[0].session());
    EXPECT_EQ(client->take().back(), "retained 1 7");
    std::vector<int> expected;
    // The expected list is built from the earlier listing, so the remaining ids must keep the
    // order they had.
    for (int id : before)
        if (id != 1) expected.push_back(id);
    EXPECT_EQ(client->retainedCallIDs(), expected);
}

// The signalling engine answers a hang-up on its own thread, so the answer can come once the next call has begun on
// the same session: it still names the call that was hung up.
TEST_F(ClientTest, AHangUpsLateAnswerNamesTheCallItEnded) {
    struct Row {
        const char* name;
        bool byActiveId;
    };
    for (const Row row : {Row{"by its id", false}, Row{"as the active call", true}}) {
        SCOPED_TRACE(row.name);
        const int ended = activeCall("a", "");
        // An id of -1 means the active call, whichever that is. The answer must name the real id
        // in both rows.
        client->hangUpCall(row.byActiveId ? -1 : ended);
        const std::vector<SIPNotice> hangUps = sentNotices();
        ASSERT_EQ(hangUps.size(), 1u);
        // The hang-up notice is kept unanswered while its call ends and another begins on the same
        // session. Acknowledging it afterwards must report the first id, so the id has to come
        // from the notice and not from the client's present state.
        reportCall(VoIPClient::ST_Terminated);
        const int next = activeCall("b", "");
        ASSERT_NE(next, ended);
        hangUps[0].acknowledge(VoIPClient::EC_Success);
        drain();
        EXPECT_EQ(client->take(), Events{"hungup 1 of " + std::to_string(ended)});
        // Ends the second call too, so that the next row can start with no call active.
        client->hangUpCall(next);
        sent();
        reportCall(VoIPClient::ST_Terminated);
        client->take();
    }
    // A hang-up that names no call (the session's own close) says so.
    vz::SIPNotice(SIPNotice::HangUp, client->session()).acknowledge(VoIPClient::EC_Success);
    // This notice was built by hand without a call id, which the callback reports as -1.
    drain();
    EXPECT_EQ(client->take(), Events{"hungup 1 of -1"});
}

// The earlier call's end, reported once the next call has begun on the same session, leaves the new call alone and
// still reaches the program as that call's end; the new call's own reports still count.
TEST_F(ClientTest, AnEarlierCallsLateStatesLeaveTheNextCallAlone) {
    const int ended = activeCall("a", "");
    client->hangUpCall(ended);
    VoIPClient::CallInfo info;
    info.ToNumber = "b";
    const int next = client->startCall(info, "");
    const std::vector<SIPNotice> starts = sentNotices();
    // One hang-up and one start: the second call was started before the first one's end was
    // reported.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].attributeT<int>("call_id"), next) << "the start names its call for the channel";
    client->take();
    cvn::testing::LogCapture log;
    // Returns a function that stamps a report with a call id. That id is how the client tells late
    // reports from current ones, as both calls share one session.
    const auto of = [](int id) { return [id](vz::VoIPNotice& n) { n.setAttribute("call_id", id); }; };
    reportCall(VoIPClient::ST_Terminating, client->session(), of(ended));
    reportCall(VoIPClient::ST_Terminated, client->session(), of(ended));
    // State 6 of the earlier call is only logged. State 7 is passed on, but as a retained-call
    // state with the old id, so the program does not take it for the end of the new call.
    EXPECT_EQ(client->take(), Events{"retained " + std::to_string(ended) + " 7"});
    EXPECT_TRUE(log.contains(Log::EVT, "State 6 of the earlier call(call_id=" + std::to_string(ended) + ") ignored"));
    EXPECT_TRUE(log.contains(Log::EVT, "Earlier call(call_id=" + std::to_string(ended) + ") ended"));
    reportCall(VoIPClient::ST_Active, client->session(), of(next));
    reportCall(VoIPClient::ST_Terminated, client->session(), of(next));
    EXPECT_EQ(client->take(), (Events{"call 4", "call 7"}));
}

TEST_F(ClientTest, HangUpTargets) {
    const int id = activeCall();
    cvn::testing::LogCapture log;
    struct Row {
        int callId;
        size_t notices;
    };
    // No end is reported between the rows, so the same call can be hung up twice. The call's id is
    // 0, which makes the third row 5: it matches neither the active call nor a retained one, so it
    // produces a log line and no notice.
    for (const Row row : {Row{-1, 1}, Row{id, 1}, Row{id + 5, 0}}) {
        SCOPED_TRACE(row.callId);
        client->hangUpCall(row.callId);
        const std::vector<SIPNotice> notices = sentNotices();
        ASSERT_EQ(notices.size(), row.notices);
        if (row.notices) {
            EXPECT_EQ(notices[0].type(), SIPNotice::HangUp);
            EXPECT_EQ(notices[0].session(), client->session());
        }
    }
    EXPECT_TRUE(log.contains(Log::FLT, "Retained call with call_id=5 isn't found to be terminated"));

    // Right after a retain the active id names the retained call: hanging it up ends that call.
    const std::shared_ptr<vz::VoIPSession> first = client->session();
    client->retainCall(id);
    reportCall(VoIPClient::ST_Terminated, first);
    sent();
    client->hangUpCall(id);
    const std::vector<SIPNotice> notices = sentNotices();
    ASSERT_EQ(notices.size(), 1u);
    // The retained id is still the one last used as active, so the lookup has to find the retained
    // session before falling back on the current one.
    EXPECT_EQ(notices[0].session(), first);
}

TEST_F(ClientTest, BroadcastRequests) {
    activeCall();
    struct Row {
        VoIPClient::MediaType media;
        bool enable, presenter, force;
        std::string notice;
    };
    const Row rows[] = {
        {VoIPClient::MT_Video, true, false, false, "4 m4/2/-1 br_force=0 set_media=1"},
        {VoIPClient::MT_Video, true, true, true, "4 m4/0/-1 br_force=1 set_media=1"},
        {VoIPClient::MT_ScreenSharing, false, false, false, "4 m2/0/-1 br_force=0 set_media=0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notice);
        client->enableBroadcasting(row.media, row.enable, row.presenter, row.force);
        // Enabling goes through the 100 ms merge window like an addition, so the time must pass
        // before the notice can be seen. The first two rows show the presenter flag choosing the
        // mode, 2 without it and 0 with it, and the force flag arriving as br_force.
        advance(100);
        EXPECT_EQ(sent(), std::vector<std::string>{row.notice});
    }
    // Audio cannot be broadcast, and the request is refused with an exception instead of being
    // ignored.
    EXPECT_THROW(client->enableBroadcasting(VoIPClient::MT_Audio, true, true, false), vz::VoIPException);
}

TEST_F(ClientTest, CallStateBookkeeping) {
    activeCall();
    EXPECT_EQ(client->sessionID(), 77u);
    EXPECT_EQ(client->session()->attr("SESSION_ID"), "77");
    EXPECT_EQ(client->callConnectedMethod(), 1);
    // The attribute is given as 0 on purpose. The method moves from 1 to 2 all the same.
    reportCall(VoIPClient::ST_Active, client->session(), [](vz::VoIPNotice& n) { n.setAttribute("use_gateway", 0); });
    EXPECT_EQ(client->callConnectedMethod(), 2) << "the attribute's presence counts, not its value";

    reportMedia(VoIPClient::MT_Audio, VoIPClient::ST_Active);
    EXPECT_EQ(client->audioEngine()->activeCodec(), 9);
    reportMedia(VoIPClient::MT_Audio, VoIPClient::ST_Held);
    reportMedia(VoIPClient::MT_Audio, VoIPClient::ST_Active, VoIPClient::MM_SendOnly);
    // Four reports gave two events: the repeated active state of the call and audio becoming
    // active. Held by the remote side and back to active in another mode give none.
    EXPECT_EQ(client->take(), (Events{"call 4", "media 1 4"}))
        << "the remote hold alone changes nothing; a mode change alone is not reported";

    client->addMedia({kVideo});
    client->onCallMessageHandler("RESPONSE 1 0");
    reportCall(VoIPClient::ST_Terminated);
    // The end of the call clears the codec, the queued video request and the media states, but the
    // session id stays readable.
    EXPECT_EQ(client->audioEngine()->activeCodec(), -1);
    EXPECT_EQ(client->sessionID(), 77u);
    advance(200);
    EXPECT_TRUE(sent().empty()) << "the queue went with the call";
    reportMedia(VoIPClient::MT_Audio, VoIPClient::ST_Held);
    EXPECT_EQ(client->take(), (Events{"rt RESPONSE 1 0\n", "call 7"})) << "the media table was emptied";
}

TEST_F(ClientTest, ConferenceHoldLines) {
    struct Row {
        std::string line;
        Events events;
    };
    // A hold line needs exactly four words after its name, with the flag third and the session id
    // fourth; one word fewer or more and it has no effect. A join line carries the hold flag as
    // its twelfth word, so the version with eleven does nothing. A flag that is neither True nor
    // False is ignored too.
    const Row rows[] = {
        {"NOTIFY-HOLD 1 x True 77", {"media 1 3", "media 4 3"}},
        {"NOTIFY-HOLD 1 x True 78", {}},
        {"NOTIFY-HOLD 1 True 77", {}},
        {"NOTIFY-HOLD 1 x True 77 y", {}},
        {"NOTIFY-HOLD 1 x True", {}},
        {"NOTIFY-JOIN 77 audio 3 4 5 6 7 8 False 10 11", {}},
        {"NOTIFY-JOIN 77 audio 3 4 5 6 7 8 False 10 11 True", {"media 1 3", "media 4 3"}},
        {"NOTIFY-HOLD 1 x bad 77", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Each row gets a new client and a new call, so a hold from one row cannot reach the next.
        client = std::make_unique<RecordingClient>();
        activeCall();
        reportMedia(VoIPClient::MT_Audio, VoIPClient::ST_Active);
        reportMedia(VoIPClient::MT_Video, VoIPClient::ST_Active);
        client->take();
        client->onCallMessageHandler(row.line);
        drain();
        Events expected = row.events;
        // The line itself is passed on in every row, whether or not it took effect, and it follows
        // the media events it caused.
        expected.push_back("rt " + passed(row.line));
        EXPECT_EQ(client->take(), expected);
    }
    // Held by the conference, media that shows up is held at once, and "False" brings every media back.
    client->onCallMessageHandler("NOTIFY-HOLD 1 x True 77");
    // Media that appears during a conference hold is reported as held, state 3. Lifting the hold
    // then returns each media to state 4 in the order of its type number: 1, 2, 4.
    reportMedia(VoIPClient::MT_ScreenSharing, VoIPClient::ST_Held);
    client->onCallMessageHandler("NOTIFY-HOLD 1 x False 77");
    drain();
    EXPECT_EQ(client->take(), (Events{"media 1 3", "media 4 3", "rt NOTIFY-HOLD 1 x True 77\n", "media 2 3",
                                      "media 1 4", "media 2 4", "media 4 4", "rt NOTIFY-HOLD 1 x False 77\n"}));
}

TEST_F(ClientTest, SelfMuteTables) {
    struct Row {
        std::string sent;
        std::string answer;
        std::vector<std::string> muteLines;  // "on" or "off", in order
    };
    // Without a fourth word the mute takes effect when the line is sent. With "novoice" it waits
    // for the response with the same id and applies only on code 0, so response 4 or code 1
    // changes nothing for request 3. Requests for session 78 and the word "voice" have no effect.
    // In the last row a bad id in the first line also keeps the second line from being remembered.
    const Row rows[] = {
        {"MUTE-SELF 3 False 77", "", {"off"}},
        {"MUTE-SELF 3 True 77", "", {"on"}},
        {"MUTE-SELF 3 False 78", "", {}},
        {"MUTE-SELF 3 False 77 novoice", "RESPONSE 3 0", {"off"}},
        {"MUTE-SELF 3 True 77 novoice", "RESPONSE 3 0", {"on"}},
        {"MUTE-SELF 3 False 77 novoice", "RESPONSE 3 1", {}},
        {"MUTE-SELF 3 False 77 novoice", "RESPONSE 4 0", {}},
        {"MUTE-SELF 3 False 78 novoice", "RESPONSE 3 0", {}},
        {"MUTE-SELF 3 False 77 voice", "RESPONSE 3 0", {}},
        {"NOTIFY-X 3\r\nMUTE-SELF 4 False 77 novoice", "RESPONSE 3 0\r\nRESPONSE 4 0", {"off"}},
        {"MUTE-SELF x False 77 novoice\r\nMUTE-SELF 4 False 77 novoice", "RESPONSE 4 0", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent + " / " + row.answer);
        client = std::make_unique<RecordingClient>();
        activeCall();
        cvn::testing::LogCapture log;
        client->sendMessage(row.sent);
        EXPECT_EQ(sent(), std::vector<std::string>{"7 msg=" + row.sent});
        if (!row.answer.empty()) client->onCallMessageHandler(row.answer);
        drain();
        std::vector<std::string> mutes;
        // The mute state is read from the log. The fixed text "Server mute state is " has 21
        // characters, so substr(21) leaves "on" or "off".
        for (const auto& line : log.lines())
            if (line.text.rfind("Server mute state is ", 0) == 0) mutes.push_back(line.text.substr(21));
        EXPECT_EQ(mutes, row.muteLines);
    }
    // A malformed session id stops the request before anything leaves.
    EXPECT_THROW(client->sendMessage("MUTE-SELF 5 True x77"), boost::bad_lexical_cast);
    // The session id is parsed before the notice is queued, so the exception leaves nothing to
    // send.
    EXPECT_TRUE(sent().empty());
}

TEST_F(ClientTest, ServerMuteAndJoinLines) {
    activeCall();
    struct Row {
        std::string line;
        std::vector<std::string> muteLines;
    };
    // A mute line needs five words, with the flag fourth and the session id fifth. In a join line
    // the session id is first and the mute flag ninth, but the line counts only with all twelve
    // words. Here True means muted, and one client serves all the rows, so "on" is logged again
    // even if the state already was on.
    const Row rows[] = {
        {"NOTIFY-MUTE 1 2 3 False 77", {"off"}},
        {"NOTIFY-MUTE 1 2 3 True 77", {"on"}},
        {"NOTIFY-MUTE 1 2 3 False 78", {}},
        {"NOTIFY-MUTE 1 2 False 77", {}},
        {"NOTIFY-JOIN 77 audio 3 4 5 6 7 8 True 10 11 False", {"on"}},
        {"NOTIFY-JOIN 78 audio 3 4 5 6 7 8 True 10 11 False", {}},
        {"NOTIFY-JOIN 77 audio 3 4 5 6 7 8 True 10 11", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        cvn::testing::LogCapture log;
        client->onCallMessageHandler(row.line);
        drain();
        std::vector<std::string> mutes;
        for (const auto& line : log.lines())
            if (line.text.rfind("Server mute state is ", 0) == 0) mutes.push_back(line.text.substr(21));
        EXPECT_EQ(mutes, row.muteLines);
    }
}

TEST_F(ClientTest, ShortAndMalformedLinesAreIgnoredAndTheMessageStillPasses) {
    activeCall();
    cvn::testing::LogCapture log;
    // The lines are too short for their command, carry text where a number belongs, or are a lone
    // quotation mark. 18446744073709551616 is 2 to the power of 64, one more than a 64-bit
    // unsigned number can hold.
    const std::string text =
        "NOTIFY-SUBCONFERENCE-ENTER 77\r\nNOTIFY-SUBCONFERENCE-LEAVE\r\nNOTIFY-SET_MEDIA 5\r\nRESPONSE 1\r\n"
        "NOTIFY-JOIN\r\nNOTIFY-MUTE x 2 3 4 zz\r\nNOTIFY-SUBCONFERENCE-ENTER 77 a 18446744073709551616\r\n\"\r\n";
    client->onCallMessageHandler(text);
    drain();
    // A line that fails to parse stops neither the others nor the delivery: the text arrives as a
    // single report.
    EXPECT_EQ(client->take(), Events{"rt " + passed(text)});
    EXPECT_TRUE(log.contains(Log::FLT, "RT processing error: ")) << "the malformed numbers are logged";
}

TEST_F(ClientTest, ScreenSharingFollowsItsMediaAndTheSubConference) {
    activeCall();
    // Fetches a fresh copy of the engine's record at every use, so each check sees the effect of
    // the call just before it.
    const auto record = [&] { return client->screenSharingEngine()->recordForTesting(); };
    vz::VoIPNotice endpoints;
    endpoints.setAttribute("media_type", int(VoIPClient::MT_ScreenSharing));
    endpoints.setAttribute("endpoint_address", "192.0.2.7");
    endpoints.setAttribute("endpoint_port", 4443);
    endpoints.setAttribute("internal_address", "::1");
    endpoints.setAttribute("internal_port", 4444);
    endpoints.setAttribute("crt_fingerprint", "ab01");
    endpoints.setAttribute("crt_cname", "data.test");
    client->onMediaEndpointChangedHandler(endpoints);
    // Address and port are joined with a colon, and an IPv6 address is put in brackets so that its
    // own colons stay apart from the port.
    EXPECT_EQ(record().external, "192.0.2.7:4443");
    EXPECT_EQ(record().internal, "[::1]:4444");

    vz::VoIPNotice media;
    media.setAttribute("media_type", int(VoIPClient::MT_ScreenSharing));
    media.setAttribute("media_mode", int(VoIPClient::MM_ReceiveOnly));
    media.setAttribute("media_state", int(VoIPClient::ST_Active));
    media.setAttribute("endpoint_address", "192.0.2.7");
    media.setAttribute("endpoint_port", 4443);
    client->onMediaStateChangedHandler(media);
    // The start combines data from two sources: the session id from the call and the fingerprint
    // from the earlier endpoint notice, which has to come first.
    EXPECT_EQ(record().starts, 1);
    EXPECT_EQ(record().sessionId, 77u);
    EXPECT_EQ(record().fingerprint, "ab01");
    client->onMediaStateChangedHandler(media);
    EXPECT_EQ(record().starts, 1) << "started once per appearance";

    media.setAttribute("endpoint_address", "not-an-address");
    media.setAttribute("media_state", int(VoIPClient::ST_Terminated));
    client->onMediaStateChangedHandler(media);
    // The unusable address does no harm here, because stopping does not need it. It is read on the
    // next start, which is why the same notice throws once its state is active again.
    EXPECT_EQ(record().stops, 1);
    media.setAttribute("media_state", int(VoIPClient::ST_Active));
    EXPECT_THROW(client->onMediaStateChangedHandler(media), boost::system::system_error);

    // The presenter of the user's sub-conference, from the controller's table, in its order.
    vz::SessionController::Participant presenter;
    presenter.id = 9;
    presenter.subConferenceId = 5;
    presenter.medias[VoIPClient::MT_ScreenSharing] = true;
    vz::SessionController::Participant viewer = presenter;
    viewer.id = 4;
    viewer.medias[VoIPClient::MT_ScreenSharing] = false;
    // Both participants sit in sub-conference 5, and just number 9 shares a screen. Number 4 comes
    // first in the table, so picking the first entry without looking at its media would give the
    // wrong answer.
    client->session()->controller().setTablesForTesting({}, {{4, viewer}, {9, presenter}});
    struct Row {
        std::string line;
        uint32_t broadcaster;
        uint64_t subConference;
    };
    // The rows build on each other. Entering 5 finds presenter 9; a line for session 78 and a
    // start line that is too short change nothing; "4 x" makes 4 the broadcaster. Leaving resets
    // both values to 0, and a broadcast start outside a sub-conference is ignored.
    const Row rows[] = {
        {"NOTIFY-SUBCONFERENCE-ENTER 77 x 5", 9, 5}, {"NOTIFY-SUBCONFERENCE-ENTER 78 x 6", 9, 5},
        {"NOTIFY-BROADCAST-START 4", 9, 5},          {"NOTIFY-BROADCAST-START 4 x", 4, 5},
        {"NOTIFY-SUBCONFERENCE-LEAVE 77", 0, 0},     {"NOTIFY-BROADCAST-START 9 x", 0, 0},
        {"NOTIFY-SUBCONFERENCE-ENTER 77 x 5", 9, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        client->onCallMessageHandler(row.line);
        drain();
        EXPECT_EQ(record().broadcaster, row.broadcaster);
        EXPECT_EQ(record().subConferenceId, row.subConference);
    }

    client->delMedia({kScreen});
    // The engine stops as soon as the removal is requested, without waiting for a state report,
    // and the notice leaves at once.
    EXPECT_EQ(record().stops, 2);
    EXPECT_EQ(sent(), (std::vector<std::string>{"4 m2/0/-1 set_media=0"}));
}

}  // namespace clienttest
