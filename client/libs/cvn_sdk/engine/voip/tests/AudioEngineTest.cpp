/*
 * Checks the AudioEngine facade and the AudioPlayer against a voice engine with scripted devices.
 * Session reports are posted and reach the agent of the client's own facade once the fixture
 * drains. Device and volume calls go to the voice engine instead, so a test waits with syncEngine
 * before it reads channel configs or the log. Device checks run on their own players and report as
 * the fixture's time advances. The results are compared as text lines the agent wrote, device
 * numbers in the channels' configs and log lines.
 */
#include "cvn_voip/AudioEngine.h"

#include "MediaFixture.h"
#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Tone.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/Player.h"
#include "cvn_voip/AudioPlayer.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Named, so that the unity build keeps these helpers apart from other tests' of the same names.
namespace audio_engine_test {
namespace {

using namespace std::chrono_literals;
using vz::AudioEngine;

// The playout selections the engine made while the capture ran, as "index:automatic" of the monitor's lines.
std::vector<std::string> playoutChoices(const cvn::testing::LogCapture& log) {
    // Keeps what follows the prefix, in log order: "Headset:hs" for a plain choice, with "
    // DEFAULT" after it when the device was chosen as the default one.
    std::vector<std::string> out;
    const std::string prefix = "Changed current playout device to ";
    for (const auto& line : log.lines())
        if (line.level == Log::EVT && line.text.rfind(prefix, 0) == 0) out.push_back(line.text.substr(prefix.size()));
    return out;
}

// Writes every callback as one line, so that a test compares what the agent heard as a whole.
class RecordingAgent : public AudioEngine::Agent {
public:
    void onActiveSpeakerUpdated(unsigned int speaker, unsigned int level) override {
        heard.push_back("speaker " + std::to_string(speaker) + " " + std::to_string(level));
    }
    // The map is walked in ascending id order, so {9: 3, 2: 7} gives "speakers 2:7 9:3" whatever
    // order the entries were added in.
    void onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) override {
        std::string line = "speakers";
        for (const auto& [id, level] : levels) line += " " + std::to_string(id) + ":" + std::to_string(level);
        heard.push_back(line);
    }
    void onSpeechLevelsUpdated(unsigned int input, unsigned int output) override {
        heard.push_back("speech " + std::to_string(input) + " " + std::to_string(output));
    }
    void onVolumeLevelsUpdated(int microphone, int speaker) override {
        heard.push_back("volume " + std::to_string(microphone) + " " + std::to_string(speaker));
    }
    void onPlayoutDeviceChecked(int device, unsigned int level, bool finished) override {
        heard.push_back("playout " + std::to_string(device) + " " + std::to_string(level) +
                        (finished ? " finished" : ""));
    }
    void onRecordDeviceChecked(int device, unsigned int level) override {
        heard.push_back("record " + std::to_string(device) + " " + std::to_string(level));
    }
    // A false flag is written as a dash, so each combination of the two has its own text.
    void onNoiseSuppressionFeedback(bool voice, bool noise) override {
        heard.push_back(std::string("ns ") + (voice ? "voice" : "-") + (noise ? " noise" : " -"));
    }

    std::vector<std::string> heard;
};

// The voice engine over three scripted speakers and two microphones; the client's facade hears the registered
// session's reports.
class AudioEngineTest : public mediatest::MediaFixture {
protected:
    AudioEngineTest() {
        // The factory is set between destroy and create, so that the new engine finds the scripted
        // devices. The device numbers in the tests index these lists: playout 0 Speakers, 1
        // Headset, 2 HDMI; recording 0 Microphone, 1 Headset mic.
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}, {"HDMI", "hdmi"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}, {"Headset mic", "hsmic"}}, 0);
            std::lock_guard<std::mutex> guard(modulesLock);
            modules.push_back(adm);
            return adm;
        });
        vz::VoE::Engine::create();
        engine = vz::VoE::Engine::instance();
        engine->setCodecsForTesting(mediatest::testCodecs());
        // A second facade on the fixture's session, apart from the client's own one, which the
        // report tests use.
        facade = std::make_unique<AudioEngine>(session);
        std::filesystem::create_directories(folder);
        cvn::testing::writeToneWav(folder / "chime.wav", 16000, 300ms);
    }
    // The facade goes first: on its way out it stops its checks and its file, which moves the
    // channels' devices back, so the channels and the engine must still be there.
    ~AudioEngineTest() override {
        facade.reset();
        for (auto& channel : channels) channel->stop();
        engine.reset();
        std::filesystem::remove_all(folder);
    }

    // A voice channel the engine applies its device choices to.
    std::shared_ptr<vz::VoE::Channel> channel() {
        // Kept so that the destructor stops it. A test that calls createChannel on the engine
        // itself has to stop that channel itself.
        channels.push_back(engine->createChannel());
        return channels.back();
    }
    // Device moves are posted to the engine, so it syncs before reading. Gives one entry for each
    // channel made through channel(), in the order they were made.
    std::vector<int> channelPlayoutDevices() {
        syncEngine();
        std::vector<int> out;
        for (const auto& c : channels) out.push_back(c->config().playoutDevice);
        return out;
    }
    std::string chime() const { return (folder / "chime.wav").string(); }
    // The device module made last: a check's own player's.
    std::shared_ptr<cvn::testing::TestAudioDeviceModule> lastModule() {
        std::lock_guard<std::mutex> guard(modulesLock);
        return modules.back();
    }

    // Everything posted to the voice engine so far has run.
    void syncEngine() {
        ASSERT_TRUE(engine->postAndWait("sync", [] {}));
    }

    std::shared_ptr<vz::VoE::Engine> engine;
    std::unique_ptr<AudioEngine> facade;
    std::vector<std::shared_ptr<vz::VoE::Channel>> channels;
    // Guards modules, which the factory fills whenever a player or the engine asks for a device
    // module, possibly off the test's thread.
    std::mutex modulesLock;
    std::vector<std::shared_ptr<cvn::testing::TestAudioDeviceModule>> modules;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-audio-engine-" + std::to_string(getpid()));
};

// With the welcome prompt on, all prompts are enabled exactly while the ringing tone is off. The
// time-out is stored on each call whichever way the switch goes, 0 included: turning the tone off
// with 12 still changes it to 12.
TEST_F(AudioEngineTest, RingingToneTurnsPromptsOffWhileItIsOn) {
    struct Step {
        bool on;
        unsigned timeout;
        bool ringing;
        bool allPrompts;
    };
    // Each row follows the rows before it on one facade.
    const std::vector<Step> steps = {
        {false, 5, false, true},  // off while off: only the time-out changes
        {true, 30, true, false}, {true, 0, true, false},  {false, 12, false, true},
        {false, 0, false, true}, {true, 45, true, false},
    };
    EXPECT_TRUE(facade->allPromptsEnabled());
    EXPECT_TRUE(facade->welcomePromptEnabled());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        facade->enableRingingTone(steps[i].on, steps[i].timeout);
        EXPECT_EQ(facade->ringingToneEnabled(), steps[i].ringing);
        EXPECT_EQ(facade->allPromptsEnabled(), steps[i].allPrompts);
        EXPECT_EQ(facade->ringingToneTimeout(), steps[i].timeout);
        EXPECT_TRUE(facade->welcomePromptEnabled()) << "the welcome prompt has its own switch";
    }
    facade->enableWelcomePrompt(false);
    // With the welcome prompt off and the tone still on, nothing is left that could make all
    // prompts read as enabled.
    EXPECT_FALSE(facade->welcomePromptEnabled());
    EXPECT_FALSE(facade->allPromptsEnabled()) << "the ringing tone is still on";
}

TEST_F(AudioEngineTest, ActiveCodecAndDevicesStartFromTheEngine) {
    // -1 stands for no codec chosen, and the reset returns to it.
    EXPECT_EQ(facade->activeCodec(), -1);
    facade->setActiveCodec(2);
    EXPECT_EQ(facade->activeCodec(), 2);
    facade->resetActiveCodec();
    EXPECT_EQ(facade->activeCodec(), -1);
    EXPECT_EQ(facade->playoutDevice(), 0);
    EXPECT_EQ(facade->recordDevice(), 0);
    EXPECT_TRUE(facade->isStarted());

    // The fixture still holds its reference to the old engine, yet a facade made from here on
    // finds none: its devices read -1, its lists are empty and its volume is 0, while starting a
    // check raises.
    vz::VoE::Engine::destroy();
    AudioEngine without(session);
    EXPECT_EQ(without.playoutDevice(), -1);
    EXPECT_EQ(without.recordDevice(), -1);
    EXPECT_FALSE(without.isStarted());
    EXPECT_TRUE(without.availablePlayoutDevices().empty());
    EXPECT_EQ(without.playoutVolume(), 0);
    EXPECT_THROW(without.checkPlayoutDevice(0), vz::VoIPException) << "no devices without an engine";
}

// The reports travel the real way: the session posts them and hands them to its client's facade.
class AudioEngineReportsTest : public AudioEngineTest {
protected:
    AudioEngineReportsTest() { client.audioEngine()->setAgent(&agent); }
    // agent is a member of this class and dies before the base fixture's client, so it is detached
    // here.
    ~AudioEngineReportsTest() override { client.audioEngine()->setAgent(nullptr); }

    RecordingAgent agent;
};

TEST_F(AudioEngineReportsTest, SpeechLevelsArePassedOnWhenTheyChange) {
    AudioEngine& voice = *client.audioEngine();
    // Sent while the switch is off, and lost: enabling the announcement later does not bring it
    // back, since the list at the end starts with the pair sent after it.
    session->announceSpeechLevels(3, 4);
    drain();
    EXPECT_TRUE(agent.heard.empty()) << "not announced yet";

    voice.enableSpeechLevelsAnnounce(true);
    // Five reports give three lines. The second 3 4 and the second 3 5 equal the pair before them,
    // while a change of the output level alone, from 4 to 5, is enough to be passed on.
    for (auto [input, output] : {std::pair{3u, 4u}, {3u, 4u}, {3u, 5u}, {3u, 5u}, {0u, 0u}}) {
        session->announceSpeechLevels(input, output);
        drain();
    }
    // Enabling again, even while already on, forgets the last pair, so 0 0 is heard a second time.
    // That is the fourth expected line.
    voice.enableSpeechLevelsAnnounce(true);
    session->announceSpeechLevels(0, 0);
    drain();
    voice.enableSpeechLevelsAnnounce(false);
    session->announceSpeechLevels(7, 7);
    drain();
    EXPECT_EQ(agent.heard, (std::vector<std::string>{"speech 3 4", "speech 3 5", "speech 0 0", "speech 0 0"}));
}

TEST_F(AudioEngineReportsTest, VolumeReportsReachTheAgentInPercent) {
    AudioEngine& voice = *client.audioEngine();
    voice.enableVolumeLevelsAnnounce(true);
    struct Row {
        unsigned microphone, speaker;
        const char* heard;  // null: nothing
    };
    // Levels of 0 to 255 become percent with the fraction dropped: 128 * 100 / 255 is 50.2 and
    // reads 50, 254 gives 99.6 and reads 99, 3 gives 1.2 and reads 1. Repeats are judged on the
    // raw values, so 2, 2 after 1, 1 is reported although both read 0. The rows build on each
    // other and must keep their order.
    const std::vector<Row> rows = {
        {255, 0, "volume 100 0"}, {128, 128, "volume 50 50"}, {128, 128, nullptr},
        {1, 1, "volume 0 0"},     {2, 2, "volume 0 0"},  // a raw change although both read 0 percent
        {254, 3, "volume 99 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.microphone) + ", " + std::to_string(row.speaker));
        agent.heard.clear();
        session->announceVolumeLevels(row.microphone, row.speaker);
        drain();
        EXPECT_EQ(agent.heard, row.heard ? std::vector<std::string>{row.heard} : std::vector<std::string>{});
    }
    agent.heard.clear();
    voice.enableVolumeLevelsAnnounce(true);
    session->announceVolumeLevels(254, 3);
    drain();
    EXPECT_EQ(agent.heard, std::vector<std::string>{"volume 99 1"}) << "re-enabling forgets the last report";
}

TEST_F(AudioEngineReportsTest, ActiveSpeakerMapsGiveOneCallPerEntryAndOneForTheMap) {
    AudioEngine& voice = *client.audioEngine();
    // Two switches lie on the way, the session's and the facade's. With only the session's on, the
    // agent must hear nothing.
    session->enableActiveSpeakerAnnounce(true);
    session->announceActiveSpeaker({{4, 1}});
    drain();
    EXPECT_TRUE(agent.heard.empty()) << "the facade's own switch is off";

    voice.enableActiveSpeakerAnnounce(true);
    struct Row {
        std::map<uint32_t, int32_t> levels;
        std::vector<std::string> heard;
    };
    // Each entry gives one call in ascending id order, then one call carries the whole map; an
    // empty map gives neither. The single call takes an unsigned level, so -1 arrives there as
    // 4294967295, while the map keeps it as -1.
    const std::vector<Row> rows = {
        {{}, {}},
        {{{9, 3}, {2, 7}}, {"speaker 2 7", "speaker 9 3", "speakers 2:7 9:3"}},
        {{{5, -1}}, {"speaker 5 4294967295", "speakers 5:-1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.levels.size()) + " entries");
        agent.heard.clear();
        session->announceActiveSpeaker(row.levels);
        drain();
        EXPECT_EQ(agent.heard, row.heard);
    }

    voice.enableActiveSpeakerAnnounce(false);
    agent.heard.clear();
    session->announceActiveSpeaker({{1, 1}});
    drain();
    EXPECT_TRUE(agent.heard.empty()) << "the session stops reporting too";
}

TEST_F(AudioEngineTest, NoiseSuppressionFeedbackIsNeverAnnounced) {
    RecordingAgent agent;
    facade->setAgent(&agent);
    EXPECT_FALSE(facade->announceNoiseSuppressionFeedback());
    // Called directly with both flags set, the most there could be to report, and the agent must
    // still hear nothing.
    facade->onKrispStateUpdated({true, true});
    EXPECT_TRUE(agent.heard.empty());
    facade->setAgent(nullptr);
}

// The facade holds the agent by plain pointer, so the link has to be cut from both ends: an agent
// that dies clears itself from the facade, and a facade that dies, or takes another agent, lets
// the old one go.
TEST_F(AudioEngineTest, AgentDestroyedWhileAttachedHearsNothingMore) {
    auto first = std::make_unique<RecordingAgent>();
    facade->setAgent(first.get());
    facade->enableSpeechLevelsAnnounce(true);
    facade->enableActiveSpeakerAnnounce(true);
    facade->onSpeechLevelsUpdated(1, 1);
    EXPECT_EQ(first->heard, std::vector<std::string>{"speech 1 1"});

    // No setAgent(nullptr) before this: the agent's own destruction has to clear the facade's
    // pointer.
    first.reset();
    EXPECT_EQ(facade->agent(), nullptr);
    facade->onSpeechLevelsUpdated(2, 2);  // would reach freed memory
    facade->onActiveSpeakerUpdated({{1, 1}});

    // Still usable, and a replaced agent no longer holds the facade.
    RecordingAgent second;
    auto third = std::make_unique<RecordingAgent>();
    facade->setAgent(third.get());
    facade->setAgent(&second);
    // If the replaced agent still knew the facade, its destruction would clear the pointer that
    // now belongs to second.
    third.reset();
    EXPECT_EQ(facade->agent(), &second);
    facade->onSpeechLevelsUpdated(3, 3);
    EXPECT_EQ(second.heard, std::vector<std::string>{"speech 3 3"});

    // A facade that goes first leaves the agent free to go later.
    auto last = std::make_unique<RecordingAgent>();
    {
        // The reverse order: the facade ends with the block while its agent lives on, and the
        // agent's later destruction must not reach back into it.
        AudioEngine shortLived(session);
        shortLived.setAgent(last.get());
    }
    last.reset();
    facade->setAgent(nullptr);
}

// The engine's scale is 0 to 255, and both conversions drop the fraction. 50 percent is 127.5,
// stored as 127, and 127 * 100 / 255 is 49.8, read back as 49. In the same way 1 becomes 2 and
// reads back as 0, and only 0 and 100 come back unchanged. INT_MIN and INT_MAX must be clamped
// before the multiplication, which would overflow an int.
TEST_F(AudioEngineTest, PercentVolumesAreConvertedAndClamped) {
    struct Row {
        int percent;
        unsigned engineValue;
        int readBack;
    };
    const std::vector<Row> rows = {
        {50, 127, 49}, {0, 0, 0},       {100, 255, 100}, {1, 2, 0},           {99, 252, 98},
        {-5, 0, 0},    {101, 255, 100}, {INT_MIN, 0, 0}, {INT_MAX, 255, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.percent);
        cvn::testing::LogCapture log;
        facade->setPlayoutVolume(row.percent);
        facade->setRecordVolume(row.percent);
        // The volumes are set in work posted to the engine, so the log lines and the values read
        // back are there only after this.
        syncEngine();
        const std::string value = std::to_string(row.engineValue);
        EXPECT_TRUE(log.contains(Log::EVT, "Set speaker volume to " + value));
        EXPECT_TRUE(log.contains(Log::EVT, "Set mic volume to " + value));
        EXPECT_EQ(facade->playoutVolume(), row.readBack);
        EXPECT_EQ(facade->recordVolume(), row.readBack);
    }
}

TEST_F(AudioEngineTest, VoiceQualitySwitchesChangeOnlyTheirOwnFields) {
    // Apart from the echo canceller's switch, which stays on while its mode changes, each start
    // value differs from the one set below, so a setter that did nothing would show.
    vz::VoE::VQEConfig start = engine->getVQEConfig();
    start.ns_enabled = false;
    start.ns_level = vz::VoE::VQEConfig::NsLow;
    start.agc_enabled = true;
    start.agc_mode = vz::VoE::VQEConfig::AgcAnalog;
    start.ec_enabled = true;
    start.ec_mode = vz::VoE::VQEConfig::EcConference;
    engine->setVQEConfig(start);

    facade->setNsStatus(true, vz::VoE::VQEConfig::NsVeryHigh);
    facade->setAgcStatus(false, vz::VoE::VQEConfig::AgcFixed);
    facade->setEcStatus(true, vz::VoE::VQEConfig::EcAecm);
    // Each flag starts as the opposite of what is expected, so a getter that leaves it untouched
    // fails the test.
    bool ns = false, agc = true, ec = false;
    vz::VoE::VQEConfig::NsLevel level{};
    vz::VoE::VQEConfig::AgcMode agcMode{};
    vz::VoE::VQEConfig::EcMode ecMode{};
    facade->getNsStatus(ns, level);
    facade->getAgcStatus(agc, agcMode);
    facade->getEcStatus(ec, ecMode);
    EXPECT_TRUE(ns);
    EXPECT_EQ(level, vz::VoE::VQEConfig::NsVeryHigh);
    EXPECT_FALSE(agc);
    EXPECT_EQ(agcMode, vz::VoE::VQEConfig::AgcFixed);
    EXPECT_TRUE(ec);
    EXPECT_EQ(ecMode, vz::VoE::VQEConfig::EcAecm);
    const vz::VoE::VQEConfig after = engine->getVQEConfig();
    // None of the three switches covers this field, so it must come through the three updates
    // unchanged.
    EXPECT_EQ(after.high_pass_filter, start.high_pass_filter);
}

// Without a voice channel the sound sharing and soft mute calls return false and the mode reads 0,
// none of them raising. The playout switch is the exception: the facade remembers it on its own.
TEST_F(AudioEngineTest, ChannelOperationsNeedTheSessionsVoiceChannel) {
    EXPECT_FALSE(facade->setSoundSharingEnabled(true));
    EXPECT_FALSE(facade->isSoundSharingEnabled());
    EXPECT_FALSE(facade->setSoundSharingPaused(true));
    EXPECT_FALSE(facade->setSoftMuteMode(1));
    EXPECT_EQ(facade->getSoftMuteMode(), 0u);
    facade->restartAudioDevices();
    facade->enablePlayout(false);
    EXPECT_FALSE(facade->playoutEnabled()) << "stored without a channel";

    auto channel = engine->createChannel();
    // Adding the channel to the dispatcher and draining makes it the session's voice channel, and
    // the same facade then reaches its config without being made anew.
    dispatcher()->addEngine(1, channel);
    drain();
    facade->enableRecording(false);
    facade->enablePlayout(true);
    syncEngine();
    EXPECT_FALSE(channel->config().recordingEnabled);
    EXPECT_TRUE(channel->config().playoutEnabled);
    EXPECT_EQ(facade->getSoftMuteMode(), channel->getSoftMuteMode());
    // Made directly on the engine, so the fixture's destructor does not know it.
    channel->stop();
}

TEST_F(AudioEngineTest, DeviceChoiceReachesEveryChannelAndTheMonitor) {
    auto a = engine->createChannel();
    auto b = engine->createChannel();
    cvn::testing::LogCapture log;
    facade->setPlayoutDevice(2, false);
    // The second argument marks the choice as the default one, which the log shows as " DEFAULT".
    // The playout choice above passes false, so the two calls cover both forms.
    facade->setRecordDevice(1, true);
    syncEngine();
    EXPECT_EQ(facade->playoutDevice(), 2);
    EXPECT_EQ(facade->recordDevice(), 1);
    EXPECT_EQ(engine->playoutDevice(), 2);
    for (const auto& channel : {a, b}) {
        EXPECT_EQ(channel->config().playoutDevice, 2);
        EXPECT_EQ(channel->config().recordDevice, 1);
    }
    EXPECT_TRUE(log.contains(Log::EVT, "Changed current playout device to HDMI:hdmi"));
    // contains also matches part of a line, so the check before this one would pass with "
    // DEFAULT" at the end too; only this one tells the two apart.
    EXPECT_FALSE(log.contains(Log::EVT, "Changed current playout device to HDMI:hdmi DEFAULT"));
    EXPECT_TRUE(log.contains(Log::EVT, "Changed current record device to Headset mic:hsmic DEFAULT"));
    a->stop();
    b->stop();
}

// --- Device checks --------------------------------------------------------------------------------------------

class AudioEngineCheckTest : public AudioEngineTest {
protected:
    // The welcome sound a playout check plays is looked up through the process-wide resources
    // manager, so that is pointed at the test's folder and its former path kept for the
    // destructor.
    AudioEngineCheckTest() {
        before = resources().getResourcesPath();
        cvn::testing::writeToneWav(folder / "welcome.wav", 16000, 300ms);
        resources().init(folder.string());
        resources().setRingtoneDir("");
        // Processing left out so that the levels are those of the signal.
        vz::VoE::VQEConfig plain;
        plain.ec_enabled = plain.ns_enabled = plain.agc_enabled = plain.high_pass_filter = false;
        engine->setVQEConfig(plain);
        facade->setAgent(&agent);
    }
    ~AudioEngineCheckTest() override {
        // A test may have reset the facade already. Otherwise it outlives agent, which is a member
        // of this class, and must let go of it here.
        if (facade) facade->setAgent(nullptr);
        if (!before.empty()) resources().init(before);
    }
    static vz::ResourcesManager& resources() { return vz::VoIPService::instance()->resourcesManager(); }
    // The record check's microphone hears a tone for a while, then the check polls.
    void speak(double amplitude) {
        // Takes the module made last, so it reaches the record check only if no other check or
        // player was started after it. The 200 ms of tone pass before the clock moves, so the next
        // poll finds the new level.
        auto adm = lastModule();
        ASSERT_TRUE(engine->postAndWait("speak", [&] {
            adm->setInputTone(500, amplitude);
            adm->advance(200ms);
        }));
        advance(100);
    }

    RecordingAgent agent;
    std::string before;
};

// There are three speakers and two microphones, so 3 and 2 are the first indexes past the end. The
// range test has to come before the running check of that kind is replaced, or a wrong index would
// end a check that works.
TEST_F(AudioEngineCheckTest, CheckWithAnIndexEqualToTheCountRaisesAndLeavesTheRunningCheckAlone) {
    facade->checkRecordDevice(1);
    advance(100);
    EXPECT_EQ(agent.heard, std::vector<std::string>{"record 1 0"}) << "the first reading is always reported";

    struct Row {
        bool playout;
        int index;
        const char* text;
    };
    const std::vector<Row> rows = {
        {true, 3, "Playout device is out of range"},
        {true, -1, "Playout device is out of range"},
        {false, 2, "Record device is out of range"},
        {false, -1, "Record device is out of range"},
    };
    cvn::testing::LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.playout ? "playout " : "record ") + std::to_string(row.index));
        try {
            row.playout ? facade->checkPlayoutDevice(row.index) : facade->checkRecordDevice(row.index);
            ADD_FAILURE() << "no exception";
        } catch (const vz::VoIPException& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    // A check writes a log line with this prefix when it is destroyed, so a replaced check would
    // show here.
    EXPECT_FALSE(log.contains(Log::EVT, "AudioCheckChannel::")) << "no check made or ended";

    agent.heard.clear();
    // The check started at the top still runs on device 1 and reports the tone. The expected level
    // comes from the player's own scale, not from a number written here.
    speak(16000);
    EXPECT_EQ(agent.heard, std::vector<std::string>{"record 1 " + std::to_string(vz::VoE::playerLevel(16000))});
    facade->stopRecordDeviceCheck();
    EXPECT_TRUE(log.contains(Log::EVT, "AudioCheckChannel::~AudioCheckChannel - "));
}

TEST_F(AudioEngineCheckTest, ChecksOfBothKindsRunTogetherAndFollowTheAgent) {
    facade->checkPlayoutDevice(2);
    facade->checkRecordDevice(0);
    advance(100);
    // One first reading from each check. The playout check was started first and reports first;
    // only its device is compared, not its level.
    EXPECT_EQ(agent.heard.size(), 2u);
    EXPECT_EQ(agent.heard.back(), "record 0 0");
    EXPECT_EQ(agent.heard.front().rfind("playout 2 ", 0), 0u) << agent.heard.front();

    // A new agent hears both checks; the old one nothing more.
    RecordingAgent next;
    facade->setAgent(&next);
    agent.heard.clear();
    // This reaches the record check's microphone because that check was started after the playout
    // check.
    speak(16000);
    EXPECT_TRUE(agent.heard.empty());
    EXPECT_EQ(next.heard.back(), "record 0 " + std::to_string(vz::VoE::playerLevel(16000)));

    // A new check of a kind replaces the running one of that kind only.
    cvn::testing::LogCapture log;
    facade->checkRecordDevice(1);
    // The old record check is destroyed within the call that starts the new one, not at some later
    // poll.
    EXPECT_TRUE(log.contains(Log::EVT, "AudioCheckChannel::~AudioCheckChannel - "));
    next.heard.clear();
    advance(100);
    // The playout check may report in the same poll, so only the record line is counted, not the
    // length of the whole list.
    EXPECT_EQ(std::count(next.heard.begin(), next.heard.end(), "record 1 0"), 1);
    facade->setAgent(&agent);
}

TEST_F(AudioEngineCheckTest, RecordDeviceChangePausesTheRecordCheckAroundIt) {
    facade->checkPlayoutDevice(0);
    cvn::testing::LogCapture log;
    // Only a playout check runs at this point, so there is nothing to pause.
    facade->setPlayoutDevice(1, false);
    EXPECT_FALSE(log.contains(Log::EVT, "recording device's check")) << "a playout check is not paused";

    facade->checkRecordDevice(0);
    facade->setRecordDevice(1, false);
    std::vector<std::string> steps;
    // The search text leaves out the first letter, so that it finds both "Recording" and
    // "recording". The four lines must come in this order: the device changes between the pause
    // and the resume.
    for (const auto& line : log.lines())
        if (line.text.find("ecording device's check") != std::string::npos) steps.push_back(line.text);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Pausing recording device's check...", "Recording device's check is paused",
                         "Resuming recording device's check...", "Recording device's check is resumed"}));
    syncEngine();
    // The pause must not swallow the change: the engine ends up on the new device.
    EXPECT_EQ(engine->recordDevice(), 1);
}

TEST_F(AudioEngineCheckTest, FacadeGoingStopsItsChecksAndFile) {
    facade->checkPlayoutDevice(0);
    facade->checkRecordDevice(0);
    facade->playFile(chime(), 1, true, 1.0f);
    // Started only now, so the lines counted below come from the facade's end and not from the
    // calls above.
    cvn::testing::LogCapture log;
    facade.reset();
    size_t ended = 0;
    // Adds 1 for each line that begins with the destructor's text; one is expected for each of the
    // two checks.
    for (const auto& line : log.lines()) ended += line.text.rfind("AudioCheckChannel::~AudioCheckChannel - ", 0) == 0;
    EXPECT_EQ(ended, 2u);
    advance(100);
    // Each check may have reported one first reading while it ran; a third line would mean a poll
    // outlived the facade.
    EXPECT_TRUE(agent.heard.size() <= 2u) << "nothing after the facade went";
    EXPECT_EQ(engine->playoutDevice(), 0) << "the file's device move is undone";
}

// --- Prompt player --------------------------------------------------------------------------------------------

TEST_F(AudioEngineTest, PromptOnAnotherDeviceMovesEveryChannelUntilStopped) {
    // Two channels, since the move has to reach each of them and not just one.
    channel();
    channel();
    auto player = std::make_shared<vz::AudioPlayer>();
    // The player takes the device to return to when it is made, not when it plays.
    EXPECT_EQ(player->savedDevice(), 0);

    cvn::testing::LogCapture log;
    player->playFile(1, chime(), false, 1.0f, true);
    EXPECT_EQ(channelPlayoutDevices(), (std::vector<int>{1, 1}));
    EXPECT_EQ(engine->playoutDevice(), 1);
    EXPECT_EQ(player->device(), 1);

    player->stop();
    EXPECT_EQ(channelPlayoutDevices(), (std::vector<int>{0, 0}));
    EXPECT_EQ(engine->playoutDevice(), 0);
    // A stopped player has no device, which reads as -1.
    EXPECT_EQ(player->device(), -1);
    // Both moves are the user's choices of the moment, not defaults to follow.
    const std::vector<std::string> choices = playoutChoices(log);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0], "Headset:hs");
    EXPECT_EQ(choices[1].find(" DEFAULT"), std::string::npos) << choices[1];

    // A second stop must not move the devices back again, or it would undo a choice made in the
    // meantime.
    player->stop();
    syncEngine();
    EXPECT_EQ(playoutChoices(log), choices) << "a stopped player selects nothing";
}

TEST_F(AudioEngineTest, PromptOnTheCurrentDeviceSelectsNothing) {
    struct Row {
        int current;
        int play;
    };
    for (const Row row : {Row{0, 0}, Row{2, 2}}) {
        SCOPED_TRACE(row.play);
        // Done and synced before the capture starts, so this selection is not taken for one of the
        // player's. Device 2 shows that the comparison is with the current device and not with
        // device 0.
        engine->setPlayoutDevice(row.current, true, false);
        syncEngine();
        cvn::testing::LogCapture log;
        {
            auto player = std::make_shared<vz::AudioPlayer>();
            EXPECT_EQ(player->savedDevice(), row.current);
            // Neither the start nor the end of the player may select a device when the file's
            // device is already the current one.
            player->playFile(row.play, chime(), true, 0.5f, true);
            syncEngine();
        }  // the last reference stops it
        syncEngine();
        bool selected = false;
        for (const auto& line : log.lines()) selected = selected || line.text.rfind("Set playout device to", 0) == 0;
        EXPECT_FALSE(selected);
    }
}

TEST_F(AudioEngineTest, PromptByNameIsFoundInTheResourcesAndAMissingFileRaises) {
    vz::ResourcesManager& resources = vz::VoIPService::instance()->resourcesManager();
    // The resources manager is shared by the whole process, so its path is put back at the end of
    // the test.
    const std::string before = resources.getResourcesPath();
    resources.init(folder.string());
    resources.setRingtoneDir("");
    channel();

    auto named = std::make_shared<vz::AudioPlayer>();
    // A bare file name is looked up in the resources path, while the other tests pass the full
    // path.
    EXPECT_NO_THROW(named->playFile(0, "chime.wav", false, 1.0f, false));
    named->stop();

    auto missing = std::make_shared<vz::AudioPlayer>();
    // The channels move to device 2 before the file is opened, and the exception leaves them
    // there. The caller still has to stop the player, or drop it, to get them back to 0.
    EXPECT_THROW(missing->playFile(2, "nothing.wav", false, 1.0f, false), vz::VoIPException);
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{2}) << "moved before the file was tried";
    missing->stop();
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{0});
    if (!before.empty()) resources.init(before);
}

TEST_F(AudioEngineTest, PlayFileUsesTheFacadesDeviceAndAnEmptyPathOnlyStops) {
    channel();
    facade->setPlayoutDevice(1, false);
    // Goes to the engine directly, so the facade still holds 1 while the channels are on 0. This
    // sets apart the device a file plays on by default, the facade's 1, from the one restored
    // afterwards, the engine's 0.
    engine->setPlayoutDevice(0, true, false);  // moved elsewhere behind the facade's back
    syncEngine();

    facade->playFile(chime(), -1, false, 1.0f);
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{1}) << "device -1 is the facade's device";
    // Device 2 is passed along but must not be used: the channel goes from 1 back to 0 and not to
    // 2.
    facade->playFile("", 2, false, 1.0f);
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{0}) << "stopped and moved back, nothing new played";

    facade->playFile(chime(), 2, true, 1.0f);
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{2});
    facade->stopPlayingFile();
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{0});

    facade->playFile(chime(), 2, true, 1.0f);
    // No stopPlayingFile before this: the facade's end alone has to stop the file and return the
    // channel to device 0.
    facade.reset();
    EXPECT_EQ(channelPlayoutDevices(), std::vector<int>{0}) << "the facade stops its file when it goes";
}

}  // namespace
}  // namespace audio_engine_test
