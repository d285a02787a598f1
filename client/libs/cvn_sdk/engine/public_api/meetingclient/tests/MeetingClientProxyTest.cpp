// The meeting client over the SDK's own io thread and the engines' test backends: its order of init, start, stop and
// release with the FLT lines of calls out of order, the one session object until stop, and the device queries.
#include "MeetingClientProxy.h"

#include "TestAudioDeviceModule.h"
#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/MeetingLobby.h"
#include "cvn_meetingclient/rz/VoiceEngineProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPService.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rz::meeting::client_proxy_test {
namespace {

// The fixture starts the SDK app and gives each test a client that has not been initialised, so
// the test walks through init, start, stop and release itself. init brings the lobby and start the
// session; the tests compare pointers to tell a kept object from a new one. Calls out of order are
// judged by their empty answer and by the count of FLT lines that hold one of these two messages.
// The app, the VoIP service and the engines are shared by the whole process, so the fixture takes
// them down after each test.
constexpr char kNotInitialised[] = "[SDK] MeetingClient is not initialized properly, use 'init' method first";
constexpr char kNoSession[] =
    "[SDK] MeetingSession is not initialized properly, use 'MeetingClient.start' method first";

boost::shared_ptr<SdkApp> clientSdkApp() { return Singleton<SdkApp>::instance(); }

size_t linesAt(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level && line.text.find(text) != std::string::npos;
    return n;
}

class MeetingClientProxyTest : public ::testing::Test {
protected:
    MeetingClientProxyTest() {
        // Installed before the service and the engines come up, so that they find the test module.
        // The playout list has two entries and the recording list one.
        mediakit::AudioDeviceModule::SetFactoryForTesting([] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}}, 1);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            return adm;
        });
        // Drops a service that earlier code in the process may have left, so instance() builds a
        // new one for this test.
        vz::VoIPService::cleanup();
        vz::VoIPService::instance();
        clientSdkApp();
        // A fatal assertion returns from its function and cannot be used in a constructor, so a
        // failed start is recorded with EXPECT.
        EXPECT_TRUE(clientSdkApp()->setIOService(nullptr).start());
    }
    ~MeetingClientProxyTest() override {
        // Several tests have released the client already, so a repeated release must be harmless.
        // The client goes while the app still runs, because its teardown may need the SDK thread.
        client->release();
        client.reset();
        clientSdkApp()->stop();
        vz::VoIPService::cleanup();
        // The engines go after the service that uses them, and the audio factory is cleared last,
        // when no engine is left to call it.
        vz::SIPEngine::release();
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    MeetingClient::Parameters parameters(boost::shared_ptr<IDelegatesConfiguration> delegates) const {
        MeetingClient::Parameters p;
        p.delegates = std::move(delegates);
        p.resourcesPath = "/opt/corvana/res";
        // A relative path, resolved under resourcesPath: after start it reads
        // "/opt/corvana/res/krisp/".
        p.krispPath = "krisp";
        p.preferredAudioCodec = vz::VoE::CodecType(1);
        return p;
    }

    // Member initialisers run before the constructor's body, so the client is created before the
    // app is started and its constructor must not need a running SDK.
    boost::shared_ptr<MeetingClientProxy> client = boost::make_shared<MeetingClientProxy>();
    boost::shared_ptr<IDelegatesConfiguration> delegates = factory::createDelegateProvider();
};

TEST_F(MeetingClientProxyTest, CallsBeforeInitLogTheirFltLineAndAnswerEmpty) {
    cvn::testing::LogCapture log;
    struct Case {
        const char* name;
        std::function<bool()> answersEmpty;
    };
    const std::vector<Case> cases = {
        {"start", [&] { return !client->start(); }},
        {"stop", [&] { return !client->stop(); }},
        {"configuration", [&] { return !client->configuration(); }},
        {"getSession", [&] { return !client->getSession(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logger folds a line repeated at once.
        LOGS(Log::INF, std::string("calling ") + c.name);
        // Counted afresh for each case, since the log keeps the lines of earlier ones. Exactly one
        // more is expected, so a silent call and a doubled line both fail.
        const size_t before = linesAt(log, Log::FLT, kNotInitialised);
        EXPECT_TRUE(c.answersEmpty());
        EXPECT_EQ(linesAt(log, Log::FLT, kNotInitialised), before + 1);
    }
    EXPECT_FALSE(client->isStarted());
    EXPECT_EQ(client->getIOServiceProvider(), nullptr);
    EXPECT_EQ(client->getDelegatesProvider(), nullptr);

    // Taken right before release, so that lines written by the calls above do not count against
    // it.
    const size_t logged = log.lines().size();
    EXPECT_TRUE(client->release());
    EXPECT_EQ(log.lines().size(), logged) << "a release without init says nothing";
}

TEST_F(MeetingClientProxyTest, TwoInitsMakeOneLobbyAndTheSecondOnlyReplacesTheDelegates) {
    ASSERT_TRUE(client->init(parameters(delegates)));
    // Kept only to compare addresses; the client owns the lobby, and the pointer is not used after
    // release.
    IOServiceProvider* const lobby = client->getIOServiceProvider();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(lobby->getIOService(), clientSdkApp()->getIOService());
    // The cast brings the configuration pointer to the getter type that the client returns, so
    // both sides compare the same base part of the object.
    EXPECT_EQ(client->getDelegatesProvider(), static_cast<IDelegatesGetter*>(delegates.get()));

    const boost::shared_ptr<IDelegatesConfiguration> other = factory::createDelegateProvider();
    MeetingClient::Parameters second = parameters(other);
    // A different path makes an ignored parameter visible: after start the service must still
    // report the first init's "/opt/corvana/res/".
    second.resourcesPath = "/elsewhere";
    ASSERT_TRUE(client->init(second));
    EXPECT_EQ(client->getIOServiceProvider(), lobby);
    EXPECT_EQ(client->getDelegatesProvider(), static_cast<IDelegatesGetter*>(other.get()));

    ASSERT_TRUE(client->start());
    EXPECT_TRUE(client->isStarted());
    // The service adds the closing slash itself; the parameter was given without one.
    EXPECT_EQ(vz::VoIPService::instance()->resourcesManager().getResourcesPath(), "/opt/corvana/res/");
    EXPECT_EQ(vz::VoIPService::instance()->resourcesManager().getKrispPath(), "/opt/corvana/res/krisp/");
    EXPECT_FALSE(client->start()) << "started already";

    // After release a new init makes a new lobby.
    EXPECT_TRUE(client->release());
    EXPECT_FALSE(client->isStarted());
    EXPECT_EQ(client->getIOServiceProvider(), nullptr);
    ASSERT_TRUE(client->init(parameters(delegates)));
    // Only checked for null. The old lobby is gone and its memory may be used again, so comparing
    // with the old address would prove nothing.
    EXPECT_NE(client->getIOServiceProvider(), nullptr);
    ASSERT_TRUE(client->start());
    EXPECT_TRUE(client->getSession());
}

TEST_F(MeetingClientProxyTest, OneSessionObjectUntilStopAndANewOneAfter) {
    ASSERT_TRUE(client->init(parameters(delegates)));
    {
        cvn::testing::LogCapture log;
        // init alone gives no session. The message differs from the one before init, as it points
        // to start as the missing step.
        EXPECT_FALSE(client->getSession());
        EXPECT_EQ(linesAt(log, Log::FLT, kNoSession), 1u);
    }
    ASSERT_TRUE(client->start());
    const boost::shared_ptr<MeetingSession> first = client->getSession();
    ASSERT_TRUE(first);
    EXPECT_EQ(client->getSession(), first);

    // The application's copy outlives stop and answers the defaults.
    ASSERT_TRUE(client->stop());
    EXPECT_FALSE(client->isStarted());
    EXPECT_FALSE(first->isActive());
    // With no call behind it, the old session refuses work by its return values: the empty call id
    // here and false from close(). voip() still gives an object, so a caller may use it without a
    // null check.
    EXPECT_EQ(first->startCall(MeetingSessionParameters()), types::EMPTY_CALL_ID);
    EXPECT_FALSE(first->close());
    EXPECT_NE(first->voip(), nullptr);

    // No second init is needed after stop, in contrast to release.
    ASSERT_TRUE(client->start());
    boost::shared_ptr<MeetingSession> second = client->getSession();
    ASSERT_TRUE(second);
    // first is still held, so its address cannot have been reused and the inequality proves that
    // this is another object.
    EXPECT_NE(second, first);
    EXPECT_EQ(client->getSession(), second);
    // The weak pointer watches without owning. Once second is reset, the client's reference is the
    // only one expected to remain, and release must drop it.
    const boost::weak_ptr<MeetingSession> held = second;
    second.reset();
    ASSERT_TRUE(client->release());
    EXPECT_TRUE(held.expired()) << "the client held the last reference";
    EXPECT_FALSE(first->isActive());
}

TEST_F(MeetingClientProxyTest, ConfigurationReachesTheLobbyAndListsTheAudioDevices) {
    ASSERT_TRUE(client->init(parameters(delegates)));
    const boost::shared_ptr<MeetingConfiguration> configuration = client->configuration();
    ASSERT_TRUE(configuration);
    // The configuration is there from init on, before any start, and repeated calls give the same
    // object.
    EXPECT_EQ(client->configuration(), configuration);
    {
        // No session yet: the defaults, silently.
        cvn::testing::LogCapture log;
        // Without a session the default index is -1, the count 0 and the device at index 0 a
        // default-built one, so a caller sees an empty list and no error.
        EXPECT_EQ(configuration->getDefaultPlayoutDevice(), -1);
        EXPECT_EQ(configuration->getNumberOfPlayoutDevices(), 0u);
        EXPECT_EQ(configuration->getPlayoutDeviceAtIndex(0), vz::VoE::Device());
        EXPECT_EQ(configuration->getDefaultRecordDevice(), -1);
        EXPECT_EQ(configuration->getNumberOfRecordDevices(), 0u);
        EXPECT_EQ(configuration->getRecordDeviceAtIndex(0), vz::VoE::Device());
        EXPECT_EQ(linesAt(log, Log::FLT, ""), 0u);
    }

    ASSERT_TRUE(client->start());
    IOServiceProvider* const lobby = client->getIOServiceProvider();
    // The cast is unchecked and relies on the client handing out its MeetingLobby as the io
    // service provider.
    const auto session = static_cast<MeetingLobby*>(lobby)->getSession();
    ASSERT_TRUE(session);
    const boost::shared_ptr<VoiceEngineProxy> voice = session->voiceEngineProxy();
    ASSERT_TRUE(voice);
    // The expected values come from the voice engine and not from the lists in the fixture, so
    // this checks that the configuration passes them on, whatever the engine makes of the lists.
    const std::vector<vz::VoE::Device> playout = voice->getAvailablePlayoutDevices();
    const std::vector<vz::VoE::Device> record = voice->getAvailableRecordDevices();
    // Required before the index checks below: with an empty list, size() - 1 would wrap to the
    // largest size_t, and back() and front() would be undefined.
    ASSERT_FALSE(playout.empty());
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(configuration->getNumberOfPlayoutDevices(), playout.size());
    EXPECT_EQ(configuration->getNumberOfRecordDevices(), record.size());
    EXPECT_EQ(configuration->getDefaultPlayoutDevice(), voice->getDefaultPlayoutDevice());
    EXPECT_EQ(configuration->getDefaultRecordDevice(), voice->getDefaultRecordDevice());
    EXPECT_EQ(configuration->getPlayoutDeviceAtIndex(playout.size() - 1), playout.back());
    EXPECT_EQ(configuration->getRecordDeviceAtIndex(0), record.front());

    struct Case {
        const char* line;
        std::function<vz::VoE::Device()> pastTheEnd;
    };
    // Two indexes out of range: size(), the first one past the end, and the largest size_t, which
    // a negative index turns into. Both must give a default device and one FLT line.
    const std::vector<Case> cases = {
        {"MeetingConfigurationImpl::getPlayoutDeviceAtIndex(size_t idx) error=",
         [&] { return configuration->getPlayoutDeviceAtIndex(playout.size()); }},
        {"MeetingConfigurationImpl::getRecordDeviceAtIndex(size_t idx) error=",
         [&] { return configuration->getRecordDeviceAtIndex(static_cast<size_t>(-1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        cvn::testing::LogCapture log;
        EXPECT_EQ(c.pastTheEnd(), vz::VoE::Device());
        ASSERT_EQ(linesAt(log, Log::FLT, c.line), 1u);
        for (const auto& line : log.lines())
            if (line.level == Log::FLT) {
                // rfind from position 0 can match only at the start, so the line must begin with
                // the method's text and not just contain it.
                EXPECT_EQ(line.text.rfind(c.line, 0), 0u);
                EXPECT_GT(line.text.size(), std::string(c.line).size()) << "the error's own text follows";
            }
    }

    // The setters are queued to the SDK thread, in order.
    configuration->setAppName("Corvana");
    configuration->setAppVersion(std::string("2.5.31"));
    configuration->setOSName("Debian 12");
    // The lobby's waited reading runs after them on the SDK thread.
    static_cast<MeetingLobby*>(lobby)->proxyAddress();
    // Read directly from this thread, which is sound only because the waited proxyAddress() call
    // above has let the three queued setters finish.
    EXPECT_EQ(vz::VoIPService::instance()->getOSName(), "Debian 12");
    EXPECT_EQ(vz::VoIPService::instance()->getAppName(), "Corvana");
    EXPECT_EQ(vz::VoIPService::instance()->getAppVersion(), "2.5.31");

    ASSERT_TRUE(client->release());
    // The local pointer still holds the old configuration, so the empty answer shows that the
    // client dropped its own.
    EXPECT_FALSE(client->configuration());
}

}  // namespace
}  // namespace rz::meeting::client_proxy_test
