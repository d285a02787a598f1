/*
 * Runs the playback controller against a local HTTP server and real files in a temporary
 * directory, with a fake audio player. A test makes an item from a server address and a file name,
 * starts it, and pumps the main loop when a download has to finish. Statuses are collected per
 * item as a string of digits in the order reported: 1 is a failed download, 2 downloading, 3
 * playing, 4 paused and 5 complete. The fake player copies its file's content while it is being
 * constructed, which shows whether the file was whole by then.
 */
#include "Phone/Playback/PlaybackController.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace PhonePlaybackControllerTest {

namespace fs = std::filesystem;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

const std::string kAudio(4096, 'a');

class Item final : public Phone::ResourceItem {
public:
    Item(std::string url, std::string fileName)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()),
          m_url(std::move(url)),
          m_file(std::move(fileName)) {}
    Phone::ResourceType getType() const override { return Phone::ResourceVoiceMail; }
    void deleteItem() override {}
    std::string getURL() const override { return m_url; }
    std::string getFileName() override { return m_file; }

private:
    std::string m_url;
    std::string m_file;
};

// A file that is missing or cannot be opened reads as an empty string, just as an empty file does,
// so a player made too early shows up as empty content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Reports as the system's player does; remembers what its file held when it was made.
class FilePlayer final : public Audio::AudioPlayer {
public:
    // Reading here and not in play() catches a player made before the file is whole; by the time
    // of play() the rest could have arrived.
    FilePlayer(Audio::AudioPlayerEvents& events, std::vector<std::string>& contents, const std::string& path)
        : m_events(events) {
        contents.push_back(readFile(path));
    }
    void play() override {
        m_playing = true;
        m_events.playbackStatus(Audio::Playing);
    }
    void pause() override {
        m_playing = false;
        m_events.playbackStatus(Audio::Paused);
    }
    void stop() override {
        m_playing = false;
        m_events.playbackStatus(Audio::Complete);
    }
    bool isPlaying() override { return m_playing; }
    float getCurrentTime() override { return 0; }
    void setCurrentTime(float) override {}
    void setPlaybackDeviceByName(const std::string&) override {}

private:
    Audio::AudioPlayerEvents& m_events;
    bool m_playing = false;
};

class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("cvn-playback-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        phone.start();
        phone.wait4Run();
        controller = std::make_shared<Playback::PlaybackController>(
            phone.ioService(), [this](Audio::AudioPlayerEvents& events, const std::string& path) {
                return new FilePlayer(events, playerContents, path);
            });
        // The key is the item's raw address, so a test has to keep its item alive while it reads
        // the digits. The lambda writes to the fixture, so the controller has to go before the
        // fixture does.
        controller->playbackEvent.connect([this](std::shared_ptr<Phone::ResourceItem> item, Audio::PlaybackStatus s) {
            events[item.get()] += std::to_string(static_cast<int>(s));
        });
    }
    void TearDown() override {
        // The controller was given the phone thread's io service, so it goes while that thread
        // still runs. The directory goes last, once the thread has ended.
        controller.reset();
        phone.stop(true);
        phone.wait();
        fs::remove_all(dir);
    }

    std::shared_ptr<Item> item(const std::string& path, const std::string& name) {
        return std::make_shared<Item>(server.url(path), (dir / name).string());
    }
    // Pumps the main thread until the condition holds, within a bound.
    bool pumpUntil(const std::function<bool()>& done) {
        return cvn::testing::pumpUntil(loop, done, std::chrono::seconds(10));
    }
    std::vector<std::string> filesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    cvn::mainloop::TestMainLoop loop;
    ASIO::Processor phone{"PHONE"};
    cvn::testing::HttpTestServer server{[](const HttpRequest& request) {
        HttpResponse answer = HttpResponse::ok(kAudio, "audio/mpeg");
        if (request.target == "/cut.mp3") {
            // The size counts headers and body together, so the cut falls 100 bytes before the
            // end, inside the body: 3996 of the 4096 audio bytes are sent.
            answer.cutAfter = answer.serialize().size() - 100;
        } else if (request.target == "/missing.mp3") {
            answer = HttpResponse::ok("not here");
            answer.status = 404;
        } else if (request.target == "/late.mp3") {
            answer.delay = cvn::testing::Millis(300);
        }
        return answer;
    }};
    fs::path dir;
    std::shared_ptr<Playback::PlaybackController> controller;
    std::map<Phone::ResourceItem*, std::string> events;
    std::vector<std::string> playerContents;
};

TEST_F(PlaybackControllerTest, DownloadTakesTheFileNameOnlyWhenWhole) {
    struct Case {
        const char* path;
        const char* events;  // statuses reported for the item, in order
        bool played;
    };
    // For a whole file the digits are 2 when the download starts, 4 when the player is ready but
    // not yet started, and 3 when it plays. A cut body and a 404 look the same to the listener: 2,
    // then 1.
    const Case cases[] = {
        {"/whole.mp3", "243", true},
        {"/cut.mp3", "21", false},
        {"/missing.mp3", "21", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A later item may be allocated at the address of an earlier one; digits left under that
        // key would then be counted for the new item.
        events.clear();
        playerContents.clear();
        auto voiceMail = item(c.path, std::string("7") + (c.path + 1));
        EXPECT_TRUE(controller->startPlayback(voiceMail, 0));
        // Asked before any pumping: the status has to be right as soon as startPlayback() returns.
        EXPECT_EQ(controller->getFileStatus(voiceMail), Playback::FileDownloading);
        // A second start while the download runs neither downloads again nor reports.
        controller->startPlayback(voiceMail, 0);
        // With >= a surplus status ends the wait and fails the comparison below, instead of
        // running into the time limit.
        ASSERT_TRUE(pumpUntil([&] { return events[voiceMail.get()].size() >= strlen(c.events); }));
        EXPECT_EQ(events[voiceMail.get()], c.events);
        if (c.played) {
            ASSERT_EQ(playerContents.size(), 1u);
            EXPECT_EQ(playerContents[0], kAudio);
            EXPECT_EQ(filesLeft(), std::vector<std::string>{fs::path(voiceMail->getFileName()).filename().string()});
            EXPECT_EQ(controller->getFileStatus(voiceMail), Playback::FilePresent);
        } else {
            EXPECT_TRUE(playerContents.empty());
            // Neither the file nor a part of it stays to be taken for the item's audio later.
            EXPECT_TRUE(filesLeft().empty());
            EXPECT_EQ(controller->getFileStatus(voiceMail), Playback::FileMissing);
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    size_t whole = 0;
    for (const auto& request : server.requests()) {
        if (request.target == "/whole.mp3") ++whole;
    }
    EXPECT_EQ(whole, 1u);
}

TEST_F(PlaybackControllerTest, PresentFilePlaysWithoutARequest) {
    auto voiceMail = item("/whole.mp3", "3-whole.mp3");
    // The temporary stream is closed at the end of this statement, so the content is written
    // before playback starts. It differs from what the server would send, which tells the two
    // sources apart.
    std::ofstream(voiceMail->getFileName(), std::ios::binary) << "local";
    controller->startPlayback(voiceMail, 0);
    EXPECT_EQ(events[voiceMail.get()], "3");
    ASSERT_EQ(playerContents.size(), 1u);
    EXPECT_EQ(playerContents[0], "local");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PlaybackControllerTest, DownloadEndingAfterAnotherItemStartedLeavesTheCurrentOneAlone) {
    auto first = item("/late.mp3", "1-late.mp3");
    auto second = item("/whole.mp3", "2-whole.mp3");
    std::ofstream(second->getFileName(), std::ios::binary) << "second";
    // The answer is held back for 300 ms, so the second start falls into this download.
    controller->startPlayback(first, 0);
    controller->startPlayback(second, 0);
    // The first hears "complete" for the stop, then again once its download is in.
    ASSERT_TRUE(pumpUntil([&] { return events[first.get()].size() >= 3; }));
    EXPECT_EQ(events[first.get()], "255");
    EXPECT_EQ(events[second.get()], "3");
    // The first download is still carried through to its file, but no player is made for it: the
    // one content recorded below is "second".
    EXPECT_EQ(readFile(first->getFileName()), kAudio);
    ASSERT_TRUE(controller->getPlayback());
    EXPECT_EQ(controller->getPlayback()->playbackItem(), second);
    EXPECT_TRUE(controller->getPlayback()->isPlaying());
    EXPECT_EQ(playerContents, std::vector<std::string>{"second"});
}

TEST_F(PlaybackControllerTest, ControllerGoingAwayMidDownloadLeavesNoFile) {
    auto voiceMail = item("/late.mp3", "5-late.mp3");
    controller->startPlayback(voiceMail, 0);
    // Without this wait the controller could go before the request reached the server, and the
    // test would pass with no download to interrupt.
    ASSERT_TRUE(server.waitForRequests(1));
    controller.reset();
    loop.runPending();
    EXPECT_FALSE(fs::exists(voiceMail->getFileName()));
}

}  // namespace PhonePlaybackControllerTest
