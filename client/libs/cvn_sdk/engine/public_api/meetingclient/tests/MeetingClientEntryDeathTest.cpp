// The meeting client as the application reaches it, from the SDK's start to its release; the SDK starts once per
// process, so every case runs in a child of its own.
#include "TestAudioDeviceModule.h"
#include "cvn_apigate/rz/API.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace rz::meeting::client_entry_test {
namespace {

// The cases take the SDK from InitAPI through getMeetingClient, init, start and getSession to
// ReleaseAPI, once with the client still started at the release and once with a full meeting
// against the fake server. Each body runs in a child process under EXPECT_EXIT; CVN_CHILD_CHECK
// guards the steps there, and the parent expects exit code 0, which the last line of the body
// gives. In the meeting, notifications come from the SDK thread, so the steps wait for a recorded
// callback or poll the session before they go on.
size_t entryLines(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    // The condition is a bool, so a matching line adds 1. The level must be equal, while the text
    // may stand anywhere in the line.
    for (const auto& line : log.lines()) n += line.level == level && line.text.find(text) != std::string::npos;
    return n;
}

// Lets the child run without sound hardware. Both cases call it before InitAPI, so the factory is
// in place before the SDK can ask for a module; each call of the factory makes a new one.
void useTestAudioBackend() {
    mediakit::AudioDeviceModule::SetFactoryForTesting([] {
        auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
        adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
        adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
        return adm;
    });
}

// Bounded in time and in rounds.
template <class Condition>
bool comesTrue(Condition condition) {
    // 5000 sleeps of at least 2 ms also come to ten seconds or more, so the deadline is normally
    // what ends the loop and the round count is a second stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < deadline; ++round) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look catches a condition that came true during the final sleep.
    return condition();
}

MeetingClient::Parameters entryParameters(boost::shared_ptr<IDelegatesConfiguration> delegates) {
    MeetingClient::Parameters p;
    p.delegates = std::move(delegates);
    p.resourcesPath = "/opt/corvana/res";
    p.krispPath = "krisp";
    p.preferredAudioCodec = vz::VoE::CodecType(1);
    return p;
}

// A whole meeting without a window: the notifications reach the application's delegates from the SDK thread.
void runHeadlessMeeting() {
    // The server and the listeners are declared first and so are destroyed last, after the session
    // and client that use them.
    cvn::testing::FakeConferenceServer server;
    cvn::testing::RecordingDelegates listeners;
    const boost::shared_ptr<IDelegatesConfiguration> provider = factory::createDelegateProvider();
    // Done before init, so that the recorder is already in place for the first notification.
    listeners.installInto(*provider);

    CVN_CHILD_CHECK(InitAPI({}));
    const boost::shared_ptr<MeetingClient> client = getMeetingClient();
    CVN_CHILD_CHECK(client->init(entryParameters(provider)));
    CVN_CHILD_CHECK(client->start());
    boost::shared_ptr<MeetingSession> session = client->getSession();
    CVN_CHILD_CHECK(session);

    MeetingSessionParameters p;
    p.phoneNumber = "8005550100";
    p.callingName = "Tester";
    p.wsURL = server.wsURL();
    p.isModerator = true;
    // Read from the server's default options, since this server is built with defaults; a copied
    // literal could drift from them.
    p.hostPin = cvn::testing::FakeConferenceServer::Options().hostPin;
    session->start(p);
    CVN_CHILD_CHECK(listeners.waitFor("sessionStarted"));
    CVN_CHILD_CHECK(listeners.waitFor("sessionJoined"));
    // The recorded callback alone does not prove that the session's state can already be read from
    // this thread, so the state is polled separately. The attendee count below is handled the same
    // way.
    CVN_CHILD_CHECK(comesTrue([&] { return session->isActive(); }));

    server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    // The count covers the whole recording: 2 means Ann's notice and one that is not hers.
    CVN_CHILD_CHECK(listeners.waitFor("onAttendeeJoined", 2));
    CVN_CHILD_CHECK(comesTrue([&] { return session->getAttendeesCount(-2) == 2; }));
    server.attendeeChats(7, "hello there");
    CVN_CHILD_CHECK(listeners.waitFor("onMessageReceived"));
    server.dropAttendee(7);
    CVN_CHILD_CHECK(listeners.waitFor("onAttendeeLeft"));

    session->toggleLock();
    CVN_CHILD_CHECK(listeners.waitFor("sessionLocked"));
    session->toggleRecording();
    CVN_CHILD_CHECK(listeners.waitFor("sessionRecordingStarted"));

    // close() answers at once whether it was accepted; the end itself is reported later by
    // sessionEnded, which must arrive before the client is stopped.
    CVN_CHILD_CHECK(session->close());
    CVN_CHILD_CHECK(listeners.waitFor("sessionEnded"));
    // Drops this function's own reference first, so that stop and release run with no outside
    // owner of the session.
    session.reset();
    CVN_CHILD_CHECK(client->stop());
    CVN_CHILD_CHECK(client->release());
    CVN_CHILD_CHECK(ReleaseAPI());
}

TEST(MeetingClientEntryDeathTest, OneClientIsDeclaredOnceAndTheSdkReleaseReleasesIt) {
    // ReleaseAPI comes here without stop or release on the client, so the checks after it show
    // what the SDK's end does to the client by itself. The capture opens before getMeetingClient,
    // and a second call of that must leave the "added sdk module" count at 1. The client and
    // session pointers are held throughout, which proves that the release empties the client
    // instead of relying on its destruction.
    EXPECT_EXIT(
        {
            useTestAudioBackend();
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(InitAPI({}));
            const boost::shared_ptr<MeetingClient> client = getMeetingClient();
            CVN_CHILD_CHECK(client && getMeetingClient() == client);
            CVN_CHILD_CHECK(entryLines(log, Log::EVT, "added sdk module - meeting_client") == 1);

            CVN_CHILD_CHECK(client->init(entryParameters(factory::createDelegateProvider())));
            CVN_CHILD_CHECK(client->start());
            const boost::shared_ptr<MeetingSession> session = client->getSession();
            CVN_CHILD_CHECK(session);

            CVN_CHILD_CHECK(ReleaseAPI());
            CVN_CHILD_CHECK(!client->isStarted());
            CVN_CHILD_CHECK(client->getIOServiceProvider() == nullptr);
            CVN_CHILD_CHECK(!client->configuration());
            CVN_CHILD_CHECK(entryLines(log, Log::INF, "SdkModule::onSdkTerminate") == 1);
            // The application's copy of the session object outlives the SDK and answers its defaults.
            CVN_CHILD_CHECK(!session->isActive());
            CVN_CHILD_CHECK(session->startCall(MeetingSessionParameters()) == types::EMPTY_CALL_ID);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A whole meeting without a window, from the SDK's start to its release.
TEST(MeetingClientEntryDeathTest, AHeadlessMeetingRunsFromInitToRelease) {
    // Exit code 0 is reached only after runHeadlessMeeting has returned, so destroying the server
    // and the listeners is part of the case: a crash there fails it as well.
    EXPECT_EXIT(
        {
            useTestAudioBackend();
            // The test's peers go before the exit, which runs no destructors of this block.
            runHeadlessMeeting();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rz::meeting::client_entry_test
