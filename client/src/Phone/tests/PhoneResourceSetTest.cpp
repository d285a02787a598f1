/*
 * Tests the set of three resource lists (calls, voicemails and recordings) together with playback
 * toggling, transcript fetches and the switching of phone clients. The fixture puts records
 * straight into the stores through their listener methods, with addresses on a local HTTP server
 * and files in a temporary directory. Scripted players write their commands to one log, and item
 * changes are collected from each store as type and id, so "2 a" is voicemail a. Waiting for a
 * download or a transcript means pumping both the main loop and the async tasks.
 */
#include "Phone/Resources/Resources.h"
#include "RemoteFile/Requests/RawRequestLoader.h"
#include "async/TaskList.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace PhoneResourceSetTest {

namespace fs = std::filesystem;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

// Keeps nothing but the set of registered listeners, which shows whether the lists are attached;
// deletions and read marks are swallowed.
class ListenClient final : public Phone::IResourceClient {
public:
    void addListener(Phone::PhoneNotificationsListener* listener) override { listeners.insert(listener); }
    void removeListener(Phone::PhoneNotificationsListener* listener) override { listeners.erase(listener); }
    void deleteVoiceMail(const std::string&) override {}
    void deleteAllVoiceMails() override {}
    void deleteRecording(const std::string&) override {}
    void deleteAllRecordings() override {}
    void deleteCall(unsigned long long) override {}
    void deleteAllCalls() override {}
    void markAllCallsOld() override {}
    void markAllVmOld() override {}

    std::set<Phone::PhoneNotificationsListener*> listeners;
};

// Reports as the system's player does; every call is a word in the shared log, prefixed by the file's name.
class ScriptedPlayer final : public Audio::AudioPlayer {
public:
    // The clock belongs to the fixture and is shared by all players, so a test can move the
    // position before a command and then see what the item stored from it.
    ScriptedPlayer(Audio::AudioPlayerEvents& events, std::vector<std::string>& log, float& clock, std::string name)
        : m_events(events), m_log(log), m_clock(clock), m_name(std::move(name)) {}
    void play() override {
        m_log.push_back(m_name + " play");
        m_playing = true;
        m_events.playbackStatus(Audio::Playing);
    }
    void pause() override {
        m_log.push_back(m_name + " pause");
        m_playing = false;
        m_events.playbackStatus(Audio::Paused);
    }
    void stop() override {
        m_log.push_back(m_name + " stop");
        m_playing = false;
        m_events.playbackStatus(Audio::Complete);
    }
    bool isPlaying() override { return m_playing; }
    float getCurrentTime() override { return m_clock; }
    void setCurrentTime(float seconds) override {
        m_log.push_back(m_name + " seek " + std::to_string(static_cast<int>(seconds)));
        m_clock = seconds;
    }
    void setPlaybackDeviceByName(const std::string&) override {}

private:
    Audio::AudioPlayerEvents& m_events;
    std::vector<std::string>& m_log;
    float& m_clock;
    std::string m_name;
    bool m_playing = false;
};

class PhoneResourceSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("cvn-resource-set-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        phone.start();
        phone.wait4Run();
        Phone::ResourceEnvironment env;
        env.phoneClient = [this] { return client; };
        env.voiceMailFolder = dir;
        // The set gets the loader by address, and the players get references to the log and the
        // clock. All of these are fixture members, so the set has to be dropped before the fixture
        // goes.
        resources = std::make_shared<Phone::Resources>(
            phone.ioService(), env,
            [this](Audio::AudioPlayerEvents& events, const std::string& path) {
                return new ScriptedPlayer(events, playerLog, clock, fs::path(path).filename().string());
            },
            [this] { return &loader; });
        for (const auto type : {Phone::ResourceHistory, Phone::ResourceVoiceMail, Phone::ResourceRecording}) {
            // Connected before reset(client), so a change caused by attaching the client would be
            // recorded too.
            resources->getResourceStore(type)->signals.itemChanged.connect(
                [this, type](const Phone::ResourceItemPtr& item) {
                    changes.push_back(std::to_string(type) + " " + item->resourceId);
                });
        }
        resources->reset(client);
    }
    void TearDown() override {
        // A waiting transcript fetch holds the set, so the tasks are dropped first; otherwise the
        // reset below might not release the last reference, and the set could outlive the phone
        // thread.
        async::force_clear();
        resources.reset();
        phone.stop(true);
        phone.wait();
        fs::remove_all(dir);
    }

    Phone::ResourceItemPtr addVoiceMail(const std::string& id, const std::string& path, bool withFile,
                                        const std::string& transcriptPath = {}) {
        SPP::VoiceMail vm;
        vm.id = id;
        vm.caller = "+14155550100";
        vm.url = server.url(path);
        // An empty address is what marks a voicemail without a transcript; its status then starts
        // as NotAvailable.
        vm.transcriptURL = transcriptPath.empty() ? std::string() : server.url(transcriptPath);
        vm.callTime = 1700000000;
        vm.duration = 60;
        auto& store = *resources->voiceMailStore();
        // The position passed is the current count, that is the end of the list, so the new item
        // is read back from the last position.
        store.onVoiceMailAdded(&vm, store.totalItems(), false);
        auto item = store.itemAt(store.totalItems() - 1);
        // The file name joins the id and the last part of the address: id "a" with "/a.mp3" gives
        // "a-a.mp3" in the voicemail folder.
        if (withFile) std::ofstream(item->getFileName(), std::ios::binary) << "audio";
        return item;
    }
    Phone::ResourceItemPtr addRecording(const std::string& id) {
        SPP::Recording r;
        r.id = id;
        r.url = server.url("/" + id + ".mp3");
        r.remote = "+14155550111";
        r.startTime = 1700000000;
        r.duration = 60;
        auto& store = *resources->recordingStore();
        store.onRecordingAdded(&r, store.totalItems(), true);
        auto item = store.itemAt(store.totalItems() - 1);
        std::ofstream(item->getFileName(), std::ios::binary) << "audio";
        return item;
    }
    Phone::ResourceItemPtr addCall(uint64_t id) {
        SPP::HistoryItem h;
        h.id = id;
        h.remote = "+14155550122";
        h.dir = SPP::DirIn;
        // Later ids start later, in line with each call being put at the front: id 9 starts at
        // 1700000009.
        h.startTime = 1700000000 + static_cast<uint32_t>(id);
        resources->historyStore()->onHistoryItemAdded(&h, 0, false);
        return resources->historyStore()->itemAt(0);
    }
    // Pumps the main loop and the main-thread tasks until the condition holds, within a bound.
    bool pumpUntil(const std::function<bool()>& done) {
        // Two limits apply, the time bound and 5000 rounds of at least 2 ms each, about ten
        // seconds. The condition is checked after pumping, so even one that already holds lets
        // queued work run once.
        const auto end = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < end; ++round) {
            loop.runPending();
            async::heartbit();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    cvn::mainloop::TestMainLoop loop;
    ASIO::Processor phone{"PHONE"};
    cvn::testing::HttpTestServer server{[](const HttpRequest& request) {
        if (request.target == "/text-ok") return HttpResponse::ok("Call me back after five.", "text/plain");
        if (request.target == "/text-slow") {
            HttpResponse slow = HttpResponse::ok("late words", "text/plain");
            slow.delay = cvn::testing::Millis(300);
            return slow;
        }
        if (request.target == "/late.mp3") {
            HttpResponse slow = HttpResponse::ok(std::string(2048, 'a'), "audio/mpeg");
            slow.delay = cvn::testing::Millis(300);
            return slow;
        }
        HttpResponse missing = HttpResponse::ok("not here");
        missing.status = 404;
        return missing;
    }};
    RemoteFile::RawRequestLoader loader;
    fs::path dir;
    std::shared_ptr<ListenClient> client = std::make_shared<ListenClient>();
    std::shared_ptr<Phone::Resources> resources;
    std::vector<std::string> playerLog;
    std::vector<std::string> changes;
    float clock = 0;
};

TEST_F(PhoneResourceSetTest, ToggleStartsPausesResumesAndSwitchesItems) {
    const auto a = addVoiceMail("a", "/a.mp3", true);
    const auto b = addVoiceMail("b", "/b.mp3", true);
    const auto rec = addRecording("r");
    const auto call = addCall(9);
    struct Step {
        const char* what;
        Phone::ResourceItemPtr item;
        float clockBefore;  // where the player stands when the user toggles
        bool result;
        int aStatus, bStatus, recStatus;
        std::vector<std::string> player;  // what the players were asked, in this step
    };
    using namespace Audio;
    // Each step builds on the one before. The pause stores position 7, and resuming plays first
    // and then seeks to 7. Item b starts without a seek, as it has no stored place. The call is
    // refused without touching the recording, which goes on playing.
    const Step steps[] = {
        {"first play", a, 0, true, Playing, None, None, {"a-a.mp3 play"}},
        {"pause keeps the place", a, 7, true, Paused, None, None, {"a-a.mp3 pause"}},
        {"resume from the place", a, 7, true, Playing, None, None, {"a-a.mp3 play", "a-a.mp3 seek 7"}},
        {"another item stops the first", b, 12, true, Complete, Playing, None, {"a-a.mp3 stop", "b-b.mp3 play"}},
        {"a recording plays too", rec, 3, true, Complete, Complete, Playing, {"b-b.mp3 stop", "r-r.mp3 play"}},
        {"a call cannot be played", call, 3, false, Complete, Complete, Playing, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        playerLog.clear();
        clock = step.clockBefore;
        cvn::testing::LogCapture capture;
        EXPECT_EQ(resources->togglePlayback(step.item), step.result);
        EXPECT_EQ(playerLog, step.player);
        EXPECT_EQ(a->playbackStatus, step.aStatus);
        EXPECT_EQ(b->playbackStatus, step.bStatus);
        EXPECT_EQ(rec->playbackStatus, step.recStatus);
        // The warning has to appear exactly when the toggle is refused, so it must also be absent
        // in the five steps that work.
        EXPECT_EQ(capture.contains(Log::WRN, "[plpayback] Cannot play resource"), !step.result);
    }
    // Being stopped by b stored the position of a once more: 12 from the clock at that step, not
    // the 7 from the pause.
    EXPECT_FLOAT_EQ(a->currentTime(), 12);
    // Every status reached the pages as a change of the item in its own list.
    EXPECT_EQ(changes, (std::vector<std::string>{"2 a", "2 a", "2 a", "2 a", "2 b", "2 b", "3 r"}));
}

TEST_F(PhoneResourceSetTest, ToggleWhileDownloadingStopsAndTheFileDoesNotStartPlaying) {
    const auto vm = addVoiceMail("d", "/late.mp3", false);
    EXPECT_TRUE(resources->togglePlayback(vm));
    EXPECT_EQ(vm->playbackStatus, Audio::Downloading);
    EXPECT_TRUE(resources->togglePlayback(vm));
    EXPECT_EQ(vm->playbackStatus, Audio::Complete);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(vm->getFileName()); }));
    // The file and the status are awaited in turn, as the file can be there before the status
    // follows. Paused means the item is ready to play; the empty log below shows that no player
    // was told to.
    ASSERT_TRUE(pumpUntil([&] { return vm->playbackStatus == Audio::Paused; }));
    EXPECT_EQ(playerLog, std::vector<std::string>{});
    // A toggle now plays the file that came.
    EXPECT_TRUE(resources->togglePlayback(vm));
    EXPECT_EQ(vm->playbackStatus, Audio::Playing);
    EXPECT_EQ(playerLog, std::vector<std::string>{"d-late.mp3 play"});
}

TEST_F(PhoneResourceSetTest, TranscriptIsFetchedOnlyWhenAvailable) {
    struct Case {
        const char* what;
        const char* path;  // the transcript's address on the server; empty: none
        int before;        // forced status before the fetch; -1: as the record gave it
        int after;
        const char* text;
        size_t changes;
    };
    using T = Phone::Transcript;
    // A fetch that runs makes two changes, one to Loading and one to its end. Any other starting
    // status makes none and stays as it is, so an earlier failure is not tried again here.
    const Case cases[] = {
        {"available, served", "/text-ok", -1, T::Ready, "Call me back after five.", 2},
        {"available, refused by the server", "/text-missing", -1, T::Failed, "", 2},
        {"no transcript", "", -1, T::NotAvailable, "", 0},
        {"loading", "/text-ok", T::Loading, T::Loading, "", 0},
        {"ready", "/text-ok", T::Ready, T::Ready, "", 0},
        {"failed earlier", "/text-ok", T::Failed, T::Failed, "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an id of its own, t0 to t5, because the items of earlier cases are still
        // in the store.
        const auto vm = addVoiceMail("t" + std::to_string(n++), "/x.mp3", false, c.path);
        if (c.before >= 0) vm->getTranscript()->status = c.before;
        changes.clear();
        resources->transcriptDownload(vm);
        // Holds in the first round where no fetch was started; where one was, its answer has been
        // applied once no task is left.
        ASSERT_TRUE(pumpUntil([&] { return async::active_tasks() == 0; }));
        EXPECT_EQ(vm->getTranscript()->status, c.after);
        EXPECT_EQ(vm->getTranscript()->text, c.text);
        EXPECT_EQ(changes.size(), c.changes);
    }
    // Four cases point at /text-ok, but one request reaches the server: the other three are turned
    // away by their status.
    size_t served = 0;
    for (const auto& request : server.requests()) {
        if (request.target == "/text-ok") ++served;
    }
    EXPECT_EQ(served, 1u);
}

TEST_F(PhoneResourceSetTest, ASecondFetchOfTheSameAddressStaysLoadingAndTheItemOutlivesTheSet) {
    const auto first = addVoiceMail("f", "/x.mp3", false, "/text-slow");
    const auto second = addVoiceMail("s", "/y.mp3", false, "/text-slow");
    resources->transcriptDownload(first);
    resources->transcriptDownload(second);
    EXPECT_EQ(second->getTranscript()->status, Phone::Transcript::Loading);
    // The wait holds the set: dropping it here must not lose the answer.
    std::weak_ptr<Phone::Resources> weak = resources;
    resources.reset();
    ASSERT_TRUE(pumpUntil([&] { return first->getTranscript()->status == Phone::Transcript::Ready; }));
    EXPECT_EQ(first->getTranscript()->text, "late words");
    EXPECT_EQ(second->getTranscript()->status, Phone::Transcript::Loading);
    // Once the answer is delivered the task has to let go of the set, or the set would stay alive
    // with no owner left.
    ASSERT_TRUE(pumpUntil([&] { return weak.expired(); }));
}

TEST_F(PhoneResourceSetTest, UseStoresClearAndReset) {
    const auto vm = addVoiceMail("u", "/u.mp3", false);
    const auto call = addCall(3);
    vm->setIsNewUI(true);
    // The first use takes the flag down; the second finds it down already and stays silent, so one
    // change is expected in all.
    resources->useResource(vm);
    resources->useResource(vm);
    resources->useResource(call);  // not new: nothing
    EXPECT_FALSE(vm->isNewUI);
    EXPECT_EQ(changes, std::vector<std::string>{"2 u"});

    // Values outside the three types, on both sides of the range, give a null store, so a caller
    // with an unchecked type has to test the result.
    for (int type : {0, 4, -1}) {
        EXPECT_EQ(resources->getResourceStore(static_cast<Phone::ResourceType>(type)), nullptr) << type;
    }
    EXPECT_EQ(client->listeners.size(), 3u);

    int cleared = 0, storeSignals = 0;
    resources->resourcesCleared.connect([&] { ++cleared; });
    for (const auto type : {Phone::ResourceHistory, Phone::ResourceVoiceMail, Phone::ResourceRecording}) {
        resources->getResourceStore(type)->signals.itemsCleared.connect([&] { ++storeSignals; });
    }
    // Detaching keeps the lists; a new client empties them and each filled list says so.
    resources->reset(nullptr);
    EXPECT_TRUE(client->listeners.empty());
    EXPECT_EQ(resources->historyStore()->totalItems(), 1u);
    auto next = std::make_shared<ListenClient>();
    resources->reset(next);
    EXPECT_EQ(next->listeners.size(), 3u);
    // History and voicemails held an item each and signalled; the empty recording list did not,
    // hence 2 and not 3.
    EXPECT_EQ(storeSignals, 2);
    EXPECT_EQ(resources->voiceMailStore()->totalItems(), 0u);

    addCall(4);
    // clear() reports differently from reset(): resourcesCleared fires once for the whole set,
    // while the count of per-list signals stays at 2. The total of 1 also shows that neither reset
    // fired it.
    resources->clear();
    EXPECT_EQ(resources->historyStore()->totalItems(), 0u);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(storeSignals, 2);
    // The item of a list that went stays whole for whoever holds it.
    EXPECT_EQ(vm->resourceId, "u");
}

}  // namespace PhoneResourceSetTest
