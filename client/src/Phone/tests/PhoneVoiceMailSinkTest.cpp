/*
 * Plays one voice mail twice through the platform's audio player and checks the statuses, the
 * saved file and the number of downloads. A loopback HTTP server hands out a generated tone,
 * Phone::Resources fetches it with the io service of the phone processor, and the player sounds it
 * on a null sink. Meanwhile the test runs a GLib main loop and gathers the status digits through
 * the itemChanged signal.
 */
#include "Phone/Resources/Resources.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PhoneVoiceMailSinkTest {

namespace fs = std::filesystem;

// A voice mail fetched from a loopback server and played by the platform's player on a null sink of a PulseAudio
// daemon of the test's own: the statuses the pages see, in order, and the file kept for the next play.
TEST(PhoneVoiceMailSinkTest, ADownloadedVoiceMailPlaysToItsEndAndPlaysAgainFromTheFile) {
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start("voicemail:Voicemail", &error)) << error;
    ASSERT_TRUE(daemon.setDefaultSink("voicemail"));
    const auto loop = cvn::mainloop::createGLibMainLoop();
    const fs::path dir = fs::temp_directory_path() / ("cvn-vm-sink-" + std::to_string(::getpid()));
    // Process ids come round again, so a folder left by an earlier run is removed first; a voice
    // mail already in it could stand in for the download.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string audio = cvn::testing::toneWavBytes(8000, std::chrono::milliseconds(400));
    cvn::testing::HttpTestServer server{
        [&audio](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok(audio, "audio/wav"); }};
    ASIO::Processor phone{"PHONE"};
    phone.start();
    phone.wait4Run();
    {
        Phone::ResourceEnvironment env;
        env.voiceMailFolder = dir;
        const auto resources = std::make_shared<Phone::Resources>(
            phone.ioService(), env,
            [](Audio::AudioPlayerEvents& events, const std::string& path) {
                return Audio::AudioPlayer::createAudioPlayer(events, path);
            },
            nullptr);
        SPP::VoiceMail record;
        record.id = "vm1";
        // The dots in the path must not lead out of the folder. The saved name is the record's id,
        // a dash and the last part of the address, so this one ends up as vm1-vm1.wav directly
        // under dir.
        record.url = server.url("/box/../../vm1.wav");
        record.callTime = 1700000000;
        record.duration = 1;
        resources->voiceMailStore()->onVoiceMailAdded(&record, 0, true);
        const auto item = resources->voiceMailStore()->itemAt(0);
        std::string statuses;
        resources->voiceMailStore()->signals.itemChanged.connect(
            [&](const Phone::ResourceItemPtr& changed) { statuses += std::to_string(changed->playbackStatus); });

        // Runs the main loop and polls the condition every 5 ms, for about 20 s at the longest.
        // The condition is asked once more at the end, so a run cut off by the deadline returns
        // false and fails the ASSERT around it instead of hanging.
        const auto runUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            const auto timer = loop->addRepeatingTimer(cvn::mainloop::Duration(5), [&] {
                if (done() || std::chrono::steady_clock::now() > deadline) loop->quit();
            });
            loop->run();
            loop->removeTimer(timer);
            return done();
        };
        // Downloading, the file there (paused), playing, then played to its end.
        EXPECT_TRUE(resources->togglePlayback(item));
        ASSERT_TRUE(runUntil([&] { return item->playbackStatus == Audio::Complete; })) << statuses;
        EXPECT_EQ(statuses, "2435");
        EXPECT_EQ(item->getFileName(), (dir / "vm1-vm1.wav").string());
        EXPECT_TRUE(fs::exists(item->getFileName()));
        EXPECT_EQ(fs::file_size(item->getFileName()), audio.size());

        statuses.clear();
        EXPECT_TRUE(resources->togglePlayback(item));
        ASSERT_TRUE(runUntil([&] { return item->playbackStatus == Audio::Complete; })) << statuses;
        // No 2 and no 4 this time: with the file kept there is nothing to download, so only
        // playing (3) and the end (5) are seen, and the server still counts one request.
        EXPECT_EQ(statuses, "35");
        EXPECT_EQ(server.requests().size(), 1u);
    }
    // The scope above has let go of the resources, which use this processor's io service, before
    // the processor is stopped and waited for.
    phone.stop(true);
    phone.wait();
    fs::remove_all(dir);
}

}  // namespace PhoneVoiceMailSinkTest
