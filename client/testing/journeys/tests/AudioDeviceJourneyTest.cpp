// A person's own microphone, chosen in Preferences, through the real program against corvana-local-service: Ann's
// desk has two microphones, each playing a tone of its own, and her system's default input is her speaker's monitor
// (no microphone is the default), as on a desk where the microphones came after the default was set. Ben's speaker
// tells which microphone reaches him.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace cvn::journeys::audio_device_journey {

using namespace std::chrono_literals;

// Ann's second microphone and its tone.
constexpr const char* kSecondMicrophone = "ann_second_microphone";
constexpr double kSecondTone = 550;
constexpr const char* kSecondName = "Sine source at 550 Hz";
// The meeting toolbar's Preferences and attendees; in the Preferences window its Audio tab and the microphone's list.
constexpr Spot kPreferences{894, 733};
constexpr Spot kAttendees{518, 729};
constexpr Spot kAudioTab{60, 99};
constexpr Spot kMicrophoneList{354, 156};

class AudioDeviceJourney : public Journey {
protected:
    static void SetUpTestSuite() {
        if (!startDesk("AudioDeviceJourney")) return;
        // Ann's second microphone comes with her seat, so that the lists have it between hers and Ben's.
        const auto secondMicrophone = [](const Person& person, std::vector<std::string>& env) {
            if (std::string(person.name) != kAnn.name) return;
            if (!s_desktop->sound().loadToneSource(kSecondMicrophone, int(kSecondTone)))
                s_failure = "the second microphone did not load";
            for (std::string& entry : env)
                if (entry.rfind("PULSE_SOURCE=", 0) == 0) entry = "PULSE_SOURCE=ann_speaker.monitor";
        };
        if (!startPrograms({}, secondMicrophone) || !s_failure.empty()) return;
        for (const Person& person : {kAnn, kBen})
            if (!place(person)) return;
    }
    static void TearDownTestSuite() { stopSuite(); }
};

// Ann signs in and hosts with her computer's audio; Ben joins by her meeting's address and she admits him.
TEST_F(AudioDeviceJourney, SignInHostJoinAndAdmit) {
    ASSERT_TRUE(signIn(kAnn));
    ASSERT_TRUE(host());
    ASSERT_TRUE(joinAsGuest());
    ASSERT_TRUE(admitFromList(kAttendees));
    shot("01-ann-admitted");
}

// Ben hears Ann's first microphone; in Preferences ▸ Audio she picks her second: the program applies it, and Ben
// hears its tone and no longer the first one's.
TEST_F(AudioDeviceJourney, TheMicrophoneChosenInPreferencesIsTheOneHeard) {
    EXPECT_TRUE(hears(kBen.name, kAnn.tone)) << "Ben's speaker: " << s_desktop->heard(kBen.name, kAnn.tone);
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kPreferences);
    auto preferences = s_desktop->waitForWindow(s_ann->pid(), "Preferences", kStep);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*preferences, kAudioTab);
    std::this_thread::sleep_for(1s);
    shot("02-ann-audio-tab");
    const size_t mark = s_ann->log().size();
    const std::string applied = std::string("[AudioDevices] apply record device: '") + kSecondName + "'";
    // Her list: "Same as System", her first microphone, the second, Ben's.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        click(*preferences, kMicrophoneList);
        std::this_thread::sleep_for(700ms);
        shot("02-ann-microphone-list");
        for (const char* key : {"Home", "Down", "Down", "Return"}) {
            ASSERT_TRUE(s_desktop->key(key));
            std::this_thread::sleep_for(150ms);
        }
        chosen = s_ann->waitForLog(applied, 5s, mark);
    }
    shot("03-ann-second-microphone");
    ASSERT_TRUE(chosen) << s_ann->log().substr(mark);
    EXPECT_TRUE(hears(kBen.name, kSecondTone))
        << "Ben's speaker at the second microphone's tone: " << s_desktop->heard(kBen.name, kSecondTone);
    EXPECT_TRUE(silent(kBen.name, kAnn.tone))
        << "Ben's speaker at the first microphone's tone: " << s_desktop->heard(kBen.name, kAnn.tone);
    s_desktop->key("Escape");
}

}  // namespace cvn::journeys::audio_device_journey
