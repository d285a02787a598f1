// The attendee store's update entry points, on a meeting client that has made its per-call objects.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/VoIPService.h"

#include "cvn_testing/StreamTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rz {
namespace {

using cvn::testing::RecordingDelegates;
using types::SessionId;

// The controller and store members point at the client's current per-call objects, so whatever
// replaces those objects has to fetch both again. A test starts without a call and runs
// establishCall when it needs a session id or a bridge to talk to.
class AttendeesControllerTest : public ::testing::Test {
protected:
    AttendeesControllerTest() {
        client = boost::make_shared<MeetingClient>(&io);
        client->setAttendeeNotificationsDelegate(delegates.getAttendeeDelegate());
        // The two getters below hand out objects that this call makes, so it has to come before
        // them.
        client->createMeetingObjects();
        controller = client->getAttendeesController();
        store = client->getAttendeesManager();
    }
    ~AttendeesControllerTest() override {
        // Both pointers go before cleanUp, so the fixture no longer keeps per-call objects alive
        // while the client takes them down. The environment stops last, after the client reference
        // is released.
        controller.reset();
        store.reset();
        client->cleanUp();
        client.reset();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }

    // A call to the fake bridge, established, so that the meeting client knows its own session id.
    void establishCall() {
        server = std::make_unique<cvn::testing::FakeConferenceServer>();
        // The delegates are in place before startCall, so an early notification of the call cannot
        // miss the recorder.
        client->setSessionNotificationsDelegate(delegates.getSessionDelegate());
        client->setBundledAttendeeNotificationsDelegate(delegates.getBundledAttendeeDelegate());
        client->setChatNotificationsDelegate(delegates.getChatDelegate());
        client->setRawRTMessageNotificationsDelegate(delegates.getRawRTMessageDelegate());
        client->setBroadcasterRecordingNotificationsDelegate(delegates.getRecordingBroadcasterDelegate());
        client->setBroadcasterPresentationNotificationsDelegate(delegates.getPresentationBroadcasterDelegate());
        client->setVoIPNotificationsDelegate(delegates.getVoIPDelegate());
        client->setVideoNotificationsDelegate(delegates.getVideoDelegate());
        client->setSpeakerNotificationsDelegate(delegates.getSpeakersDelegate());
        client->setScreenSharingNotificationsDelegate(delegates.getScreenDelegate());
        client->setSPCRecordingNotificationsDelegate(delegates.getSPCRecordingDelegate());
        MeetingSessionParameters p;
        p.phoneNumber = "8005550100";
        p.wsURL = server->wsURL();
        // Fatal assertions need a function that returns void, which is why this helper reports
        // through them and not through a result.
        ASSERT_GE(client->startCall(p), 0);
        // Setup is asynchronous: the wait ends once a sessionEstablished call is recorded, and a
        // timeout prints what was recorded instead.
        ASSERT_TRUE(runUntil([&] { return delegates.count("sessionEstablished") > 0; }))
            << ::testing::PrintToString(delegates.texts());
        ASSERT_NE(client->getClientId(), SessionId());
        // The call start made the per-call objects anew.
        controller = client->getAttendeesController();
        store = client->getAttendeesManager();
    }

    // Members are destroyed in reverse order, so io outlives what is built on it, and the server
    // and delegates outlive the client.
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    std::unique_ptr<cvn::testing::FakeConferenceServer> server;
    RecordingDelegates delegates;
    boost::shared_ptr<MeetingClient> client;
    boost::shared_ptr<AttendeesController> controller;
    boost::shared_ptr<AttendeesManager> store;
};

TEST_F(AttendeesControllerTest, PresenterAndDirectorAreTheLocalClientOnlyWithASessionId) {
    auto sharing = client->getScreenSharingController();
    ASSERT_NE(sharing, nullptr);
    EXPECT_FALSE(sharing->isPresenter());
    EXPECT_FALSE(sharing->isDirector()) << "no call: no id of our own, and no director";
    establishCall();
    // The pointer taken before the call belongs to the earlier set of per-call objects, so it is
    // fetched again.
    sharing = client->getScreenSharingController();
    const SessionId own = client->getClientId();
    EXPECT_FALSE(sharing->isDirector());
    sharing->setPresenterId(own);
    sharing->setDirectorId(own);
    EXPECT_TRUE(sharing->isPresenter());
    EXPECT_TRUE(sharing->isDirector());
    // An id one above our own stands for another participant, which ends the local presenter
    // state.
    sharing->setPresenterId(SessionId(own.value() + 1));
    EXPECT_FALSE(sharing->isPresenter());
}

// The group video proposal and the rejection go to the bridge as commands; the controller stays alive until each
// is answered.
TEST_F(AttendeesControllerTest, VideoControllerSendsGroupProposalAndRejection) {
    establishCall();
    auto video = client->getVideoController();
    ASSERT_NE(video, nullptr);
    // The count includes this local pointer, so it is the baseline to which the count must return
    // once no pending command holds the controller.
    const long idle = video.use_count();
    video->promoteVideoGroup(types::CallRole::Moderator, true);
    video->promoteVideoGroup(types::CallRole::Speaker, false);
    video->rejectVideo();
    // A line matches when it starts with the keyword and a space and ends with the tail. The space
    // keeps a longer command name from matching, and the empty tail used for VIDEO-REJECT accepts
    // whatever follows the keyword.
    const auto sent = [&](const std::string& keyword, const std::string& tail) {
        for (const std::string& line : server->clientLines())
            if (line.rfind(keyword + " ", 0) == 0 && line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(runUntil([&] {
        return sent("VIDEO-PROPOSAL-GROUP", " True Moderator") && sent("VIDEO-PROPOSAL-GROUP", " False Speaker") &&
               sent("VIDEO-REJECT", "");
    })) << ::testing::PrintToString(server->clientLines());
    // The bridge can have received a command before its answer is handled here, so the release
    // needs a wait of its own.
    EXPECT_TRUE(runUntil([&] { return video.use_count() == idle; })) << "every answer released its hold";
}

}  // namespace
}  // namespace rz
