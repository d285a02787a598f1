/*
 * Exercises DeviceManager against a scripted audio module, checking how the kit's raw device lists
 * become the lists users pick from and how picks travel back as kit indexes. The fixture's factory
 * hook hands the same module to the managers a test builds, so a test scripts the module,
 * constructs a manager, calls it and then reads from the module what it was told. The ignored
 * device name and the pinned default outlive a single manager, which is why the fixture resets
 * both when a test ends.
 */
#include "cvn_voe/DeviceManager.h"

#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using vz::VoE::Device;
using vz::VoE::DeviceManager;

std::string lowered(const std::string& text) {
    std::string lower;
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The kit's playout and recording lists as given (index 0 is the default entry; guids are the names in lower case),
// and a scripted volume range; the rest is the test module's.
class ScriptedModule : public cvn::testing::TestAudioDeviceModule {
public:
    std::vector<std::string> kitPlayout;
    std::vector<std::string> kitRecord;
    int32_t maxVolumeResult = 0;
    uint32_t maxVolume = 255;
    uint32_t volume = 0;
    std::vector<uint32_t> volumesSet;

    // An empty kit list hands over to the test module's own devices, so a test can script either
    // kitPlayout or setPlayoutDevices, and kitPlayout wins when both are filled.
    int16_t PlayoutDevices() override {
        return kitPlayout.empty() ? TestAudioDeviceModule::PlayoutDevices() : static_cast<int16_t>(kitPlayout.size());
    }
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override {
        if (kitPlayout.empty()) return TestAudioDeviceModule::PlayoutDeviceName(index, name, guid);
        // An index past the end fails without touching the two buffers.
        if (index >= kitPlayout.size()) return -1;
        std::snprintf(name, kAdmMaxDeviceNameSize, "%s", kitPlayout[index].c_str());
        std::snprintf(guid, kAdmMaxGuidSize, "%s", lowered(kitPlayout[index]).c_str());
        return 0;
    }
    int16_t RecordingDevices() override {
        return kitRecord.empty() ? TestAudioDeviceModule::RecordingDevices() : static_cast<int16_t>(kitRecord.size());
    }
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override {
        if (kitRecord.empty()) return TestAudioDeviceModule::RecordingDeviceName(index, name, guid);
        if (index >= kitRecord.size()) return -1;
        std::snprintf(name, kAdmMaxDeviceNameSize, "%s", kitRecord[index].c_str());
        std::snprintf(guid, kAdmMaxGuidSize, "%s", lowered(kitRecord[index]).c_str());
        return 0;
    }
    int32_t MaxSpeakerVolume(uint32_t& value) const override {
        // The value is written even when the scripted result is a failure, so a manager that
        // ignored the result would convert with a plausible maximum and miss the expected 0.
        value = maxVolume;
        return maxVolumeResult;
    }
    int32_t SpeakerVolume(uint32_t& value) const override {
        value = volume;
        return 0;
    }
    int32_t SetSpeakerVolume(uint32_t value) override {
        // The request is recorded but not applied: SpeakerVolume keeps answering the scripted
        // volume, which lets one case check setting and reading independently.
        volumesSet.push_back(value);
        return 0;
    }
    int32_t RegisterEventObserver(mediakit::AudioDeviceObserver* value) override {
        // Keeps the plain pointer without owning it. A null argument unregisters, and the last
        // test reads that back.
        observer = value;
        return 0;
    }
    mediakit::AudioDeviceObserver* observer = nullptr;
};

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest() {
        // The lambda captures the fixture and returns its one module, so selections and recorded
        // calls can be read after a manager is gone. The destructor has to remove the hook because
        // it would outlive the fixture.
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] { return module; });
    }
    ~DeviceManagerTest() override {
        DeviceManager::setIgnoredPlayoutDeviceName("");
        // Pinning is shared between managers, so a temporary one can undo it. It is built while
        // the factory still yields the scripted module, hence the factory is cleared last.
        DeviceManager().pinDefaultPlayoutDevice(false);
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    static std::vector<std::string> names(const std::vector<Device>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices) out.push_back(d.name);
        return out;
    }

    std::shared_ptr<ScriptedModule> module = std::make_shared<ScriptedModule>();
};

// In the first case the default entry names B, so the list is B, A, C and list index 0 becomes kit
// index 2, 1 becomes 1 and 2 becomes 3. Index 5 is past the end and selects the default, again kit
// index 2. When the default entry names no listed device, the list keeps the kit's order and an
// index past the end selects kit index 0, the default entry itself. An ignored default gives up
// the front to the next device.
TEST_F(DeviceManagerTest, ListsPutTheDefaultFirstAndSelectionsTranslateToKitIndexes) {
    struct Selection {
        int listIndex;
        int kitIndex;
    };
    struct Case {
        const char* name;
        std::vector<std::string> kit;
        std::string ignored;
        std::vector<std::string> list;
        std::vector<Selection> selections;
    };
    const Case cases[] = {
        {"default is B", {"default (B)", "A", "B", "C"}, "", {"B", "A", "C"}, {{0, 2}, {1, 1}, {2, 3}, {5, 2}}},
        {"only the default entry", {"default (X)"}, "", {}, {{0, 0}}},
        {"default unidentified", {"default (Z)", "A", "B"}, "", {"A", "B"}, {{0, 1}, {1, 2}, {2, 0}}},
        {"ignored virtual device", {"default (V)", "V", "A", "B"}, "V", {"A", "V", "B"}, {{0, 2}, {1, 1}, {2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module->kitPlayout = c.kit;
        DeviceManager::setIgnoredPlayoutDeviceName(c.ignored);
        DeviceManager manager;
        EXPECT_EQ(names(manager.playoutDevices()), c.list);
        // The default is list index 0 by construction, and this holds even for the case whose list
        // is empty.
        EXPECT_EQ(manager.defaultPlayoutDevice(), 0);
        for (const auto& s : c.selections) {
            SCOPED_TRACE(s.listIndex);
            manager.setPlayoutDevice(s.listIndex, false);
            EXPECT_EQ(module->selectedPlayoutDevice(), s.kitIndex);
        }
    }
    DeviceManager::setIgnoredPlayoutDeviceName("");
    module->kitPlayout = {"default (B)", "A", "B", "C"};
    DeviceManager manager;
    manager.setPlayoutDevice(2, true);
    EXPECT_EQ(module->selectedPlayoutDevice(), 3);
    // C sits at index 3 in the kit and index 2 in the list B, A, C, so reading back must translate
    // in the opposite direction.
    EXPECT_EQ(manager.playoutDevice(), 2);
}

// The device picked from a list is the device the kit opens, and reads back as the same list index, in both
// directions and whatever the default entry names: a monitor or a device that is gone (no microphone in the list
// is the default), a device listed first, last or in the middle.
TEST_F(DeviceManagerTest, TheDevicePickedIsTheDeviceOpened) {
    struct Case {
        const char* name;
        std::vector<std::string> kit;
    };
    const Case cases[] = {
        {"default is a monitor", {"default (ann_speaker.monitor)", "AnnMicrophone", "BenMicrophone"}},
        {"default is gone", {"default (unplugged)", "AnnMicrophone", "BenMicrophone", "Headset"}},
        {"default listed last", {"default (BenMicrophone)", "AnnMicrophone", "BenMicrophone"}},
        {"default listed first", {"default (AnnMicrophone)", "AnnMicrophone", "BenMicrophone"}},
        {"default in the middle", {"default (BenMicrophone)", "AnnMicrophone", "BenMicrophone", "Headset"}},
        {"one device, not the default", {"default (monitor of Speakers)", "AnnMicrophone"}},
    };
    for (const bool playout : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(playout ? "playout: " : "record: ") + c.name);
            // The direction not under test gets a plain list with one device, so that only the
            // tested direction varies.
            module->kitPlayout = playout ? c.kit : std::vector<std::string>{"default (S)", "S"};
            module->kitRecord = playout ? std::vector<std::string>{"default (M)", "M"} : c.kit;
            DeviceManager manager;
            const std::vector<Device> list = playout ? manager.playoutDevices() : manager.recordDevices();
            // The default entry is not offered as a device, so the list is one shorter than the
            // kit's.
            ASSERT_EQ(list.size(), c.kit.size() - 1);
            for (int i = 0; i < int(list.size()); ++i) {
                SCOPED_TRACE(list[size_t(i)].name);
                if (playout)
                    manager.setPlayoutDevice(i, true);
                else
                    manager.setRecordDevice(i, true);
                const int kit = playout ? module->selectedPlayoutDevice() : module->selectedRecordingDevice();
                // Also guards the next line, where a negative index cast to size_t would read far
                // outside the vector.
                ASSERT_GT(kit, 0) << "the default entry opens whatever the system default is";
                EXPECT_EQ(c.kit[size_t(kit)], list[size_t(i)].name);
                EXPECT_EQ(playout ? manager.playoutDevice() : manager.recordDevice(), i);
                EXPECT_EQ(playout ? module->Playing() : module->Recording(), true);
            }
        }
    }
}

// The pin stores the name the default entry gave at that moment, here B. Later managers put B
// first although the default entry now names A, and with B absent the list starts with C, still
// ignoring A.
TEST_F(DeviceManagerTest, PinnedNameWinsOverTheDefaultEntry) {
    module->kitPlayout = {"default (B)", "A", "B"};
    DeviceManager pinning;
    pinning.pinDefaultPlayoutDevice(true);  // pins "B"

    struct Case {
        std::vector<std::string> kit;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {{"default (A)", "A", "B"}, {"B", "A"}},  // the default entry's name is not used
        {{"default (A)", "C", "A"}, {"C", "A"}},  // no pinned device: the first with a name
        {{"default (A)", "", "B"}, {"", "B"}},    // an empty name counts as the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kit[1]);
        module->kitPlayout = c.kit;
        DeviceManager manager;
        EXPECT_EQ(names(manager.playoutDevices()), c.list);
    }
    // Unpinning through one manager is seen by the next one constructed, which goes back to the
    // default entry and lists A first.
    pinning.pinDefaultPlayoutDevice(false);
    module->kitPlayout = {"default (A)", "A", "B"};
    EXPECT_EQ(names(DeviceManager().playoutDevices()), (std::vector<std::string>{"A", "B"}));
}

// Callers use 0 to 255 and the device 0 to its own maximum. With a maximum of 100, setting 128
// gives 128 * 100 / 255 = 50.2, stored as 50, and reading 50 gives 127.5, reported as 128. A kit
// volume of 0 reads as 1 on that range. With a maximum of 255 values pass unchanged, and with an
// unreadable maximum both directions give 0.
TEST_F(DeviceManagerTest, VolumesConvertToEachDevicesRange) {
    module->kitPlayout = {"default (A)", "A"};
    struct Case {
        uint32_t maximum;
        int32_t maxResult;
        uint32_t set;
        uint32_t expectSet;
        uint32_t kitVolume;
        unsigned expectRead;
    };
    const Case cases[] = {
        {255, 0, 255, 255, 77, 77},  {255, 0, 3, 3, 255, 255}, {100, 0, 255, 100, 50, 128},
        {100, 0, 128, 50, 100, 255}, {100, 0, 0, 0, 0, 1},     {100, -1, 200, 0, 50, 0},  // maximum unreadable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maximum) + "/" + std::to_string(c.set));
        module->maxVolume = c.maximum;
        module->maxVolumeResult = c.maxResult;
        module->volume = c.kitVolume;
        // The module is shared by the cases, so the recorded calls are emptied before the next one
        // counts its own.
        module->volumesSet.clear();
        cvn::testing::LogCapture log;
        DeviceManager manager;
        manager.setSpeakerVolume(c.set);
        ASSERT_EQ(module->volumesSet.size(), 1u);
        EXPECT_EQ(module->volumesSet[0], c.expectSet);
        EXPECT_EQ(manager.speakerVolume(), c.expectRead);
        // Checks both directions: the error is logged when the maximum can't be read and is absent
        // otherwise.
        EXPECT_EQ(log.contains(Log::FLT, "Failed to get playout device max volume"), c.maxResult != 0);
    }
}

TEST_F(DeviceManagerTest, MovingPlayoutOntoTheRecordingDeviceRestartsRecording) {
    // Speakers are the default here, so the manager lists them at 0 and the headset at 1, the
    // reverse of the module's order.
    module->setPlayoutDevices({{"Headset", "hs"}, {"Speakers", "spk"}}, 1);
    module->setRecordingDevices({{"Headset", "hs"}}, 0);
    DeviceManager manager;
    manager.setRecordDevice(0, true);
    manager.setPlayoutDevice(0, true);  // the speakers
    ASSERT_TRUE(module->Recording());

    cvn::testing::LogCapture log;
    manager.setPlayoutDevice(1, true);  // the headset that records
    EXPECT_TRUE(log.contains(Log::EVT, "): two devices is 1"));
    EXPECT_TRUE(log.contains(Log::EVT, "): restarting record device"));
    EXPECT_TRUE(module->Playing());
    EXPECT_TRUE(module->Recording());
    EXPECT_EQ(manager.playoutDevice(), 1);

    // Recording stopped stays stopped through the next restart.
    module->StopRecording();
    cvn::testing::LogCapture again;
    // Selecting without starting also ends the playout that was running, as the last check shows.
    manager.setPlayoutDevice(0, false);
    EXPECT_TRUE(again.contains(Log::EVT, "): two devices is 0"));
    EXPECT_FALSE(module->Recording());
    EXPECT_FALSE(module->Playing());
}

TEST_F(DeviceManagerTest, WithoutAModuleEverythingIsEmpty) {
    mediakit::AudioDeviceModule::SetFactoryForTesting([] { return nullptr; });
    // The capture has to exist before the manager, because the failure is logged while the manager
    // is constructed.
    cvn::testing::LogCapture log;
    DeviceManager manager;
    EXPECT_TRUE(log.contains(Log::FLT, "Failed to create AudioDeviceModule"));
    EXPECT_TRUE(manager.playoutDevices().empty());
    EXPECT_EQ(manager.defaultRecordDevice(), -1);
    EXPECT_EQ(manager.playoutDevice(), -1);
    EXPECT_EQ(manager.micVolume(), 0u);
    // These two calls have no result to check; the test requires that they return without a module
    // to act on.
    manager.setPlayoutDevice(0, true);
    manager.setSpeakerVolume(10);
}

}  // namespace

namespace {

// The module tells the manager when a direction stops with its device or sound server, and when it runs again.
TEST_F(DeviceManagerTest, DeviceErrorsOfTheModuleAreLogged) {
    {
        // The inner scope ends the manager before the final check, while the fixture keeps the
        // module alive to be asked for its observer.
        DeviceManager manager;
        ASSERT_NE(module->observer, nullptr);
        cvn::testing::LogCapture log;
        module->observer->OnErrorIsReported(mediakit::AudioDeviceObserver::kPlayoutError);
        module->observer->OnErrorIsReported(mediakit::AudioDeviceObserver::kRecordingError);
        module->observer->OnRestored(mediakit::AudioDeviceObserver::kPlayoutError);
        EXPECT_TRUE(log.contains(Log::FLT, "Audio device error: playout stopped (device or sound server lost)"));
        EXPECT_TRUE(log.contains(Log::FLT, "Audio device error: recording stopped (device or sound server lost)"));
        EXPECT_TRUE(log.contains(Log::EVT, "Audio device restored: playout runs again"));
    }
    // The manager's end unregisters it.
    EXPECT_EQ(module->observer, nullptr);
}

}  // namespace
