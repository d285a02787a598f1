/*
 * Drives one playback object through scripted user requests and download results, with the file
 * status, the downloads and the player all faked. World plays both the download service and the
 * status listener and writes what happens into one string, so the order across the collaborators
 * is checked along with the events themselves. No thread, network or disk is involved: a download
 * ends when the script says so, by setting the file status and calling downloadComplete().
 */
#include "Phone/Playback/Playback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace PhonePlaybackTest {

class Item final : public Phone::ResourceItem {
public:
    explicit Item(std::string url)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()), m_url(std::move(url)) {}
    Phone::ResourceType getType() const override { return Phone::ResourceVoiceMail; }
    void deleteItem() override {}
    std::string getURL() const override { return m_url; }
    std::string getFileName() override { return "/voicemails/" + m_url.substr(m_url.rfind('/') + 1); }

private:
    std::string m_url;
};

// What happened, in order: digits are reported statuses, D a download started, C a player created, P/A/S the
// player's play, pause and stop.
struct World final : public Playback::IDownloads, public Audio::AudioPlayerEvents {
    int fileStatus = Playback::FileMissing;
    std::string trace;
    std::vector<std::string> playerPaths;

    int getFileStatus(const std::shared_ptr<Phone::ResourceItem>&) override { return fileStatus; }
    // The move to FileDownloading matters for a repeated play: the next query no longer says
    // missing, so no second D is written.
    void startDownload(const std::shared_ptr<Phone::ResourceItem>&) override {
        trace += 'D';
        fileStatus = Playback::FileDownloading;
    }
    void playbackStatus(Audio::PlaybackStatus status) override { trace += std::to_string(static_cast<int>(status)); }
};

// Reports as the system's player does: each command's status before it returns.
class ScriptedPlayer final : public Audio::AudioPlayer {
public:
    ScriptedPlayer(Audio::AudioPlayerEvents& events, World& world) : m_events(events), m_world(world) {}
    void play() override {
        m_world.trace += 'P';
        m_playing = true;
        m_events.playbackStatus(Audio::Playing);
    }
    void pause() override {
        m_world.trace += 'A';
        m_playing = false;
        m_events.playbackStatus(Audio::Paused);
    }
    void stop() override {
        m_world.trace += 'S';
        m_playing = false;
        m_events.playbackStatus(Audio::Complete);
    }
    bool isPlaying() override { return m_playing; }
    float getCurrentTime() override { return m_time; }
    void setCurrentTime(float seconds) override { m_time = seconds; }
    void setPlaybackDeviceByName(const std::string&) override {}

private:
    Audio::AudioPlayerEvents& m_events;
    World& m_world;
    bool m_playing = false;
    float m_time = 0;
};

struct PlaybackCase {
    const char* name;
    int fileStatus;
    const char* steps;  // p play, a pause, s stop, y download completes, n download fails
    const char* trace;
};

TEST(PhonePlaybackTest, FollowsTheFileAndTheUsersRequests) {
    // A 4 right after C comes from the playback itself, since the player writes A before its own
    // 4. The player is made, reported as paused, and played only if the last request was play. So
    // "pay" gives D2, then 4 for the pause, then C4 without a P, while "papy" ends in C4P3.
    const PlaybackCase cases[] = {
        {"file present plays at once", Playback::FilePresent, "p", "CP3"},
        {"missing file downloads, then plays", Playback::FileMissing, "py", "D2C4P3"},
        {"pause while downloading holds the player", Playback::FileMissing, "pay", "D24C4"},
        {"stop while downloading holds the player", Playback::FileMissing, "psy", "D25C4"},
        {"play again after a pause while downloading", Playback::FileMissing, "papy", "D24C4P3"},
        {"a second play while downloading asks nothing", Playback::FileMissing, "ppy", "D2C4P3"},
        {"failed download reports an error", Playback::FileMissing, "pn", "D21"},
        {"play while playing keeps playing", Playback::FilePresent, "pp", "CP3"},
        {"pause and resume a player", Playback::FilePresent, "pap", "CP3A4P3"},
        {"stop a player", Playback::FilePresent, "ps", "CP3S5"},
        {"a download elsewhere leaves it waiting", Playback::FileDownloading, "p", ""},
        {"retry after a failed download downloads again", Playback::FileMissing, "pnp", "D21D2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The player made for the playback holds a reference to this object, so it is declared
        // first and destroyed last.
        World world;
        world.fileStatus = c.fileStatus;
        auto item = std::make_shared<Item>("http://127.0.0.1/a/vm.mp3");
        Playback::Playback playback(item, world, world,
                                    [&world](Audio::AudioPlayerEvents& events, const std::string& path) {
                                        world.trace += 'C';
                                        world.playerPaths.push_back(path);
                                        return new ScriptedPlayer(events, world);
                                    });
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
                case 'p':
                    playback.play();
                    break;
                case 'a':
                    playback.pause();
                    break;
                case 's':
                    playback.stop();
                    break;
                case 'y':
                    world.fileStatus = Playback::FilePresent;
                    playback.downloadComplete(true);
                    break;
                case 'n':
                    // Back to missing, as no file came. If it stayed at FileDownloading, the
                    // second play of "pnp" would just wait, as in the case listed before it, and
                    // the second D2 would not appear.
                    world.fileStatus = Playback::FileMissing;
                    playback.downloadComplete(false);
                    break;
                default:
                    // FAIL() returns from the whole test, so a mistyped step also skips the cases
                    // after it.
                    FAIL() << *s;
            }
        }
        EXPECT_EQ(world.trace, c.trace);
        // The list is empty for cases that make no player, such as "pn"; there the trace alone
        // decides.
        for (const auto& path : world.playerPaths) {
            EXPECT_EQ(path, "/voicemails/vm.mp3");
        }
    }
}

TEST(PhonePlaybackTest, AnswersWithoutAPlayerAndMatchesItsUrl) {
    World world;
    auto item = std::make_shared<Item>("http://127.0.0.1/a/vm.mp3");
    Playback::Playback playback(item, world, world, [&world](Audio::AudioPlayerEvents& events, const std::string&) {
        return new ScriptedPlayer(events, world);
    });
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_EQ(playback.getCurrentTime(), 0.0f);
    playback.setCurrentTime(3.0f);  // ignored without a player
    // The whole address counts: both addresses end in vm.mp3 and would share a file name, yet only
    // the first matches.
    EXPECT_TRUE(playback.sameUrl("http://127.0.0.1/a/vm.mp3"));
    EXPECT_FALSE(playback.sameUrl("http://127.0.0.1/b/vm.mp3"));
    EXPECT_EQ(playback.playbackItem(), item);
    // With the status still at missing, play() would start a download and there would be no player
    // yet to take the time set below.
    world.fileStatus = Playback::FilePresent;
    playback.play();
    playback.setCurrentTime(0.5f);
    EXPECT_TRUE(playback.isPlaying());
    EXPECT_EQ(playback.getCurrentTime(), 0.5f);
}

}  // namespace PhonePlaybackTest
