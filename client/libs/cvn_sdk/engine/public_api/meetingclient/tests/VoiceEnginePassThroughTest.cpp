// The meeting client's voice-engine pass-through on the audio test backend: requests reach the engine of its VoIP
// client, device changes are told to the VoIP delegate, and the VoIP service answers without any call.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace rz::voice_pass_through_test {

class VoiceEnginePassThroughTest : public ::testing::Test {
protected:
    VoiceEnginePassThroughTest() : client(boost::make_shared<MeetingClient>(&io)) {
        client->setVoIPNotificationsDelegate(rec.getVoIPDelegate());
    }
    ~VoiceEnginePassThroughTest() override {
        client->cleanUp();
        client.reset();
        environment.stop();
    }
    vz::AudioEngine& engine() { return *client->voipClient()->audioEngine(); }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates rec;
    boost::shared_ptr<MeetingClient> client;
};

TEST_F(VoiceEnginePassThroughTest, DeviceChoicesReachTheEngineAndAreToldEvenWhenRefused) {
    ASSERT_TRUE(client->voipClient() && client->voipClient()->audioEngine());
    // The test backend has one device of each kind: 2 and 1 name no device, 0 does.
    struct Case {
        bool playout;
        int index;
        std::string told;
    };
    const std::vector<Case> cases = {{true, 2, "voipPlayoutDeviceChanged(2)"},
                                     {true, 0, "voipPlayoutDeviceChanged(0)"},
                                     {false, 1, "voipRecordDeviceChanged(1)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        rec.clear();
        if (c.playout)
            client->setPlayoutDevice(c.index);
        else
            client->setRecordDevice(c.index);
        EXPECT_EQ(c.playout ? engine().playoutDevice() : engine().recordDevice(), c.index);
        EXPECT_EQ(c.playout ? client->playoutDevice() : client->recordDevice(), c.index);
        EXPECT_EQ(rec.texts(), std::vector<std::string>{c.told});
    }
    EXPECT_EQ(client->availablePlayoutDevices(), engine().availablePlayoutDevices());
    EXPECT_EQ(client->availablePlayoutDevices().size(), 1u);
    EXPECT_EQ(client->availableRecordDevices().size(), 1u);
    EXPECT_EQ(client->defaultPlayoutDevice(), vz::VoIPService::instance()->defaultPlayoutDevice());
    EXPECT_EQ(client->defaultRecordDevice(), vz::VoIPService::instance()->defaultRecordDevice());
}

TEST_F(VoiceEnginePassThroughTest, SettingsRoundTripThroughTheEngine) {
    client->setPlayoutVolume(40);
    client->setRecordVolume(70);
    EXPECT_EQ(client->playoutVolume(), engine().playoutVolume());
    EXPECT_EQ(client->recordVolume(), engine().recordVolume());
    EXPECT_NE(client->playoutVolume(), client->recordVolume());
    client->enablePlayout(false);
    client->enableRecording(true);
    EXPECT_FALSE(client->playoutEnabled());
    EXPECT_TRUE(client->recordingEnabled());
    EXPECT_EQ(client->playoutEnabled(), engine().playoutEnabled());
    client->setNsStatus(true, vz::VoE::VQEConfig::NsModerate);
    client->setAgcStatus(false, vz::VoE::VQEConfig::AgcFixed);
    client->setEcStatus(true, vz::VoE::VQEConfig::EcAecm);
    bool ns = false, agc = true, ec = false;
    auto level = vz::VoE::VQEConfig::NsHigh;
    auto agcMode = vz::VoE::VQEConfig::AgcAnalog;
    auto ecMode = vz::VoE::VQEConfig::EcConference;
    client->getNsStatus(ns, level);
    client->getAgcStatus(agc, agcMode);
    client->getEcStatus(ec, ecMode);
    EXPECT_TRUE(ns);
    EXPECT_EQ(level, vz::VoE::VQEConfig::NsModerate);
    EXPECT_FALSE(agc);
    EXPECT_EQ(agcMode, vz::VoE::VQEConfig::AgcFixed);
    EXPECT_TRUE(ec);
    EXPECT_EQ(ecMode, vz::VoE::VQEConfig::EcAecm);
    EXPECT_EQ(client->setSoftMuteMode(1), engine().getSoftMuteMode() == 1u);
    EXPECT_EQ(client->getSoftMuteMode(), engine().getSoftMuteMode());
    EXPECT_EQ(client->isSoundSharingEnabled(), engine().isSoundSharingEnabled());
}

TEST_F(VoiceEnginePassThroughTest, ActivationIsTheServicesBeforeAnyCallAndAfterCleanup) {
    for (const bool activated : {false, true}) {
        client->setVoiceEngineActivated(activated);
        EXPECT_EQ(vz::VoIPService::instance()->isVoiceEngineActivated(), activated);
        EXPECT_EQ(client->getVoiceEngineActivated(), activated);
    }
    client->cleanupClient();
    client->setVoiceEngineActivated(false);
    EXPECT_FALSE(client->getVoiceEngineActivated());
    client->setVoiceEngineActivated(true);
    EXPECT_TRUE(client->getVoiceEngineActivated());
}

TEST_F(VoiceEnginePassThroughTest, DefaultsOnceTheVoIPClientIsGone) {
    client->setPlayoutVolume(40);
    client->enablePlayout(true);
    client->cleanupClient();
    ASSERT_FALSE(client->voipClient());
    EXPECT_EQ(client->playoutVolume(), 0);
    EXPECT_EQ(client->recordVolume(), 0);
    EXPECT_FALSE(client->playoutEnabled());
    EXPECT_TRUE(client->availablePlayoutDevices().empty());
    EXPECT_TRUE(client->availableRecordDevices().empty());
    EXPECT_FALSE(client->setSoundSharingEnabled(true));
    EXPECT_EQ(client->getSoftMuteMode(), 0u);
    bool enabled = true;
    auto level = vz::VoE::VQEConfig::NsVeryHigh;
    client->getNsStatus(enabled, level);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(level, vz::VoE::VQEConfig::NsVeryHigh);
    // Nothing to reach, and the delegates went with the client.
    client->setPlayoutDevice(1);
    client->stopPlayingFile();
    client->restartAudioDevices();
    EXPECT_TRUE(rec.texts().empty()) << ::testing::PrintToString(rec.texts());
}

}  // namespace rz::voice_pass_through_test
