// The audio feature over a session proxy: what reaches the voice engine's test backend and the fake conference
// bridge, the trace lines, and the defaults once the session or its voice engine has gone.
#include "FeatureTesting.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_voip/AudioEngine.h"

#include <functional>
#include <string>
#include <vector>

namespace cvn::testing {
namespace {

using vz::VoE::VQEConfig;

// Pairs calls on the proxy's audio feature with a direct look at the engine behind `session`.
// Tests that need a conference also call `establish` with the fake server first.
class MeetingVoIPFeatureTest : public FeatureTest {
protected:
    // Reads the audio test backend on the SDK thread, after everything queued there before.
    bool engineHolds(const std::function<bool(vz::AudioEngine&)>& check) {
        // Stays false if the client, its VoIP client or the audio engine is missing, so a check
        // that could not run counts as failed. The lambda fills it by reference, which requires
        // onSdkThread to wait for it.
        bool holds = false;
        onSdkThread([&] {
            const auto client = session->meetingClientForTesting();
            vz::AudioEngine* audio = client && client->voipClient() ? client->voipClient()->audioEngine() : nullptr;
            holds = audio && check(*audio);
        });
        return holds;
    }
};

// Drives the setters through a table and then reads some of the results back through the feature's
// own getters, so those last checks depend on the state the table leaves behind.
TEST_F(MeetingVoIPFeatureTest, EngineOperationsReachTheBackendWithTheirTraces) {
    rz::meeting::MeetingVoIPFeature* voip = proxy->voip();
    ASSERT_TRUE(voip);
    struct Case {
        const char* name;
        std::function<void()> operation;
        // The exact lines expected, in order; an empty list means the operation must not be
        // traced.
        std::vector<std::string> traced;
        std::function<bool(vz::AudioEngine&)> engine;
    };
    // The first index is 2^32 + 1. Its low 32 bits are 1, which is what the engine gets, while the
    // trace keeps the full 4294967297 because it is written from the caller's argument.
    const Case cases[] = {
        {"the index narrows to the engine's 32 bits",
         [&] { voip->setPlayoutDevice(4294967297ull); },
         {"[SDK][API][VoIP] setPlayoutDevice 4294967297 "},
         [](auto& a) { return a.playoutDevice() == 1; }},
        {"record device",
         [&] { voip->setRecordDevice(1); },
         {"[SDK][API][VoIP] setRecordDevice 1 "},
         [](auto& a) { return a.recordDevice() == 1; }},
        {"volumes are not traced",
         [&] { voip->setPlayoutVolume(40); },
         {},
         [](auto& a) { return a.playoutVolume() == 40; }},
        {"record volume", [&] { voip->setRecordVolume(40); }, {}, [](auto& a) { return a.recordVolume() == 40; }},
        {"noise suppression",
         [&] { voip->enableNoiseSuppression(true, VQEConfig::NsHigh); },
         {"[SDK][API][VoIP] enableNoiseSuppression 1 2 "},
         [](auto& a) {
             // The output variables start with values other than the expected ones, off and NsLow,
             // so a getter that wrote nothing would fail the check.
             bool on = false;
             auto level = VQEConfig::NsLow;
             a.getNsStatus(on, level);
             return on && level == VQEConfig::NsHigh;
         }},
        {"gain control",
         [&] { voip->enableAutomaticGainControl(false, VQEConfig::AgcFixed); },
         {"[SDK][API][VoIP] enableAutomaticGainControl 0 2 "},
         [](auto& a) {
             // Here the expected state is off, so the flag starts as true and the mode as
             // AgcAnalog, again the opposite of what must come back.
             bool on = true;
             auto mode = VQEConfig::AgcAnalog;
             a.getAgcStatus(on, mode);
             return !on && mode == VQEConfig::AgcFixed;
         }},
        {"echo cancellation",
         [&] { voip->enableEchoCancellation(true, VQEConfig::EcAecm); },
         {"[SDK][API][VoIP] enableEchoCancellation 1 1 "},
         [](auto& a) {
             // Starts off and with a mode other than EcAecm, for the same reason as in the cases
             // above.
             bool on = false;
             auto mode = VQEConfig::EcConference;
             a.getEcStatus(on, mode);
             return on && mode == VQEConfig::EcAecm;
         }},
        {"playout switch is not traced",
         [&] { voip->enablePlayout(false); },
         {},
         [](auto& a) { return !a.playoutEnabled(); }},
        {"recording switch", [&] { voip->enableRecording(false); }, {}, [](auto& a) { return !a.recordingEnabled(); }},
        {"welcome prompt through the session",
         [&] { voip->setWelcomePromptEnabled(true); },
         {"[SDK][API][VoIP] setWelcomePromptEnabled 1 "},
         [](auto& a) { return a.welcomePromptEnabled(); }},
        {"both checks stop under one trace",
         [&] { voip->stopDevicesCheck(); },
         {"[SDK][API][VoIP] stopDevicesCheck "},
         [](auto&) { return true; }},
        {"texts are traced as they are",
         [&] { voip->checkRecordDeviceByName(" USB Headset ", "Mic"); },
         {"[SDK][API][VoIP] checkRecordDeviceByName  USB Headset  Mic "},
         [](auto&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.operation();
        // Runs on the SDK thread after the operation, so a setter that merely queues its work has
        // taken effect by the time the engine is read.
        EXPECT_TRUE(engineHolds(c.engine));
        EXPECT_EQ(traces(log, "[SDK][API][VoIP]"), c.traced);
    }

    // Answers that wait for the SDK thread pass the engine's through.
    bool on = false;
    auto level = VQEConfig::NsLow;
    // The table turned noise suppression on at NsHigh and no later case touched it, so that must
    // be the answer; the variables again start from different values.
    EXPECT_TRUE(voip->getNoiseSuppressionStatus(on, level));
    EXPECT_TRUE(on);
    EXPECT_EQ(level, VQEConfig::NsHigh);
    EXPECT_TRUE(voip->isNoiseSuppressionEnabled());
    // The 1 is the narrowed index from the table's first case, not the 4294967297 that was passed
    // in.
    EXPECT_EQ(voip->getPlayoutDevice(), 1);
    EXPECT_EQ(voip->getPlayoutVolume(), 40);
}

// Without a session every operation answers its default; the traced ones still write their lines first.
TEST_F(MeetingVoIPFeatureTest, DefaultsOnceTheSessionHasGone) {
    // Fetched before the session is dropped; from there on the feature must answer by itself,
    // without touching the session that has gone.
    rz::meeting::MeetingVoIPFeature* voip = proxy->voip();
    ASSERT_TRUE(voip);
    session.reset();
    LogCapture log;
    EXPECT_FALSE(voip->start());
    EXPECT_FALSE(voip->stop());
    // Device indexes answer -1, since 0 is a valid index, whereas volumes and the mute mode answer
    // 0.
    EXPECT_EQ(voip->getPlayoutDevice(), -1);
    EXPECT_EQ(voip->getRecordDevice(), -1);
    EXPECT_EQ(voip->getPlayoutVolume(), 0);
    EXPECT_EQ(voip->getSoftMuteMode(), 0u);
    EXPECT_FALSE(voip->setSoundSharingEnabled(true));
    EXPECT_FALSE(voip->getVoiceEngineActivated());
    EXPECT_FALSE(voip->isAudioEngineStarted());
    EXPECT_FALSE(voip->isVoIPCallActive());
    EXPECT_FALSE(voip->isClientOnHold());
    // Set to values a default would not produce by accident. The call answers false and must leave
    // both as they were, so a caller may not read them as the engine's state after a failure.
    bool enabled = true;
    auto mode = VQEConfig::AgcFixed;
    EXPECT_FALSE(voip->getAutomaticGainControlStatus(enabled, mode));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(mode, VQEConfig::AgcFixed);
    voip->setPlayoutDevice(2);
    voip->setWelcomePromptEnabled(false);
    voip->toggleClientMute();
    // No configuration behind this proxy: the device lists answer their defaults too.
    EXPECT_EQ(voip->getDefaultPlayoutDevice(), -1);
    EXPECT_EQ(voip->getDefaultRecordDevice(), -1);
    EXPECT_EQ(voip->getNumberOfPlayoutDevices(), 0u);
    EXPECT_EQ(voip->getPlayoutDeviceAtIndex(0), vz::VoE::Device());
    // The setters are traced even though they reach nothing, while the getters and the status
    // queries leave no line.
    EXPECT_EQ(traces(log, "[SDK][API][VoIP]"),
              (std::vector<std::string>{
                  "[SDK][API][VoIP] start ", "[SDK][API][VoIP] stop ", "[SDK][API][VoIP] setSoundSharingEnabled 1 ",
                  "[SDK][API][VoIP] setPlayoutDevice 2 ", "[SDK][API][VoIP] setWelcomePromptEnabled 0 ",
                  "[SDK][API][VoIP] toggleClientMute "}));
    EXPECT_EQ(proxy->voip(), voip) << "the proxy keeps its feature";
}

// Between meetings the session lives on without a voice engine: its own operations still answer, the engine's
// give their defaults.
TEST_F(MeetingVoIPFeatureTest, AfterTheCleanUpOnlyTheSessionAnswers) {
    // A conference is needed first, because a call can become active only within one.
    establish(*session, parameters(server));
    rz::meeting::MeetingVoIPFeature* voip = proxy->voip();
    ASSERT_TRUE(voip);
    // Index 0 differs from the default of -1, so the -1 after the clean-up can only come from the
    // engine being gone.
    voip->setRecordDevice(0);
    ASSERT_EQ(voip->getRecordDevice(), 0);
    // The call is set up in the background, so its state is polled instead of being expected at
    // once.
    ASSERT_TRUE(eventually([&] { return voip->isVoIPCallActive(); }));
    session->cleanUp();
    // False is the default given in place of the missing engine's answer, the same as without any
    // session.
    EXPECT_FALSE(voip->setSoundSharingEnabled(true));
    EXPECT_EQ(voip->getSoftMuteMode(), 0u);
    EXPECT_FALSE(voip->isAudioEngineStarted());
    EXPECT_EQ(voip->getRecordDevice(), -1);
    EXPECT_TRUE(voip->start()) << "the session was reached, whatever it made of the request";
}

// The call-control operations go through the session to the conference.
TEST_F(MeetingVoIPFeatureTest, BundlesReachTheBridge) {
    // The bundle commands travel over the conference's signalling connection, so it has to be
    // established before they are sent.
    establish(*session, parameters(server));
    rz::meeting::MeetingVoIPFeature* voip = proxy->voip();
    ASSERT_TRUE(voip);
    LogCapture log;
    voip->saveBundle();
    voip->restoreBundle("bundle-9");
    // The feature returns before the fake server has read the command, hence the polling.
    EXPECT_TRUE(eventually([&] { return server.clientSent("BUNDLE-SAVE"); }));
    EXPECT_TRUE(eventually([&] {
        // The line must start with the command and hold the bundle's name after a space somewhere
        // later, so fields standing between the two do not matter.
        for (const std::string& line : server.clientLines())
            if (line.rfind("BUNDLE-RESTORE ", 0) == 0 && line.find(" bundle-9") != std::string::npos) return true;
        return false;
    })) << ::testing::PrintToString(server.clientLines());
    EXPECT_EQ(traces(log, "[SDK][API][VoIP]"),
              (std::vector<std::string>{"[SDK][API][VoIP] saveBundle ", "[SDK][API][VoIP] restoreBundle bundle-9 "}));
    EXPECT_TRUE(eventually([&] { return voip->isVoIPCallActive(); }));
}

}  // namespace
}  // namespace cvn::testing
