/*
 * Puts the same two tests to two implementations of the audio system interface, one made of
 * in-memory test devices and one talking to a PulseAudio daemon started for the test, so both have
 * to behave alike. A backend's make function fills the fixture with the system and with functions
 * that add and remove a device. The tests change devices through these and watch the listeners.
 * Events are awaited by polling, because a backend may report a change after the call that caused
 * it has returned.
 */
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "TestPlayThroughDevices.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio_system_conformance_test {

using namespace std::chrono_literals;
using P = mediakit::SystemProperty;

using cvn::testing::eventually;

mediakit::StreamFormat stereo48k() {
    mediakit::StreamFormat f;
    f.sampleRate = 48000;
    f.formatId = 0x6c70636d;
    f.formatFlags = 0xc;
    // One frame makes a packet, so both sizes are the same: 2 channels of 16 bits are 4 bytes.
    // They have to change together with the channel count or the sample width.
    f.bytesPerPacket = f.bytesPerFrame = 4;
    f.framesPerPacket = 1;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    return f;
}

// A backend with devices "alpha" (the default output) and "beta", and a way to add and remove one by name.
struct Fixture {
    // Declared before system so that it is destroyed after it; the daemon is still running while
    // the system shuts down.
    std::unique_ptr<cvn::testing::PulseAudioDaemon> daemon;
    std::unique_ptr<mediakit::AudioSystem> system;
    // Points into the object that system owns, and stays null for the PulseAudio backend.
    cvn::testing::TestPlayThroughDevices* test = nullptr;
    std::function<bool(const std::string&)> add;
    std::function<bool(const std::string&)> remove;
};

// make stores functions that capture the fixture by reference, so the fixture must stay at the
// same address once it has been filled.
struct Backend {
    const char* name;
    std::function<void(Fixture&)> make;
};

const Backend kBackends[] = {
    {"Test",
     [](Fixture& f) {
         auto devices = std::make_unique<cvn::testing::TestPlayThroughDevices>();
         // Taken before ownership moves to f.system; the move leaves the object itself where it
         // is.
         f.test = devices.get();
         devices->addDevice(1, stereo48k(), stereo48k(), "alpha");
         devices->addDevice(2, stereo48k(), stereo48k(), "beta");
         f.system = std::move(devices);
         f.add = [&f](const std::string& name) {
             const auto ids = f.test->devices();
             // The new id follows the last listed one, so with 1 and 2 present the next device
             // gets 3. The list must not be empty.
             f.test->addDevice(ids.back() + 1, stereo48k(), stereo48k(), name);
             return true;
         };
         f.remove = [&f](const std::string& name) {
             f.test->removeDevice(f.test->findDevice(name));
             return true;
         };
     }},
    {"PulseAudio",
     [](Fixture& f) {
         f.daemon = std::make_unique<cvn::testing::PulseAudioDaemon>();
         // On failure system stays null, which SetUp turns into a failed test before add or remove
         // could be called while empty.
         if (!f.daemon->start({"alpha", "beta"})) return;
         f.system = mediakit::CreatePulseAudioSystem(f.daemon->server());
         f.add = [&f](const std::string& name) { return f.daemon->loadNullSink(name); };
         f.remove = [&f](const std::string& name) { return f.daemon->unload(name); };
     }},
};

// Listeners are plain functions with a client pointer, so the static members cast that pointer
// back to the Events object. The lock covers both vectors, as a backend may call from a thread of
// its own.
struct Events {
    static int onSystem(const mediakit::SystemProperty* properties, uint32_t count, void* client) {
        auto* self = static_cast<Events*>(client);
        std::lock_guard<std::mutex> guard(self->lock);
        // One notification can carry several properties, and each is recorded separately.
        for (uint32_t i = 0; i < count; ++i) self->system.push_back(properties[i]);
        return 0;
    }
    static void onAlive(mediakit::DeviceId device, const mediakit::DeviceProperty* properties, uint32_t count,
                        void* client) {
        auto* self = static_cast<Events*>(client);
        std::lock_guard<std::mutex> guard(self->lock);
        if (count == 1 && properties[0] == mediakit::DeviceProperty::IsAlive) self->gone.push_back(device);
    }
    size_t count(P p) {
        // The mutex is not recursive, so this must not be called with the lock already held.
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count(system.begin(), system.end(), p));
    }
    size_t goneCount() {
        std::lock_guard<std::mutex> guard(lock);
        return gone.size();
    }
    std::mutex lock;
    std::vector<P> system;
    std::vector<mediakit::DeviceId> gone;
};

class AudioSystemConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        GetParam().make(f);
        // A fatal failure here keeps the test body from running with a null system.
        ASSERT_NE(f.system, nullptr);
        system = f.system.get();
    }
    Fixture f;
    mediakit::AudioSystem* system = nullptr;
};

TEST_P(AudioSystemConformanceTest, DevicesByNameAndTheDefaultOutput) {
    const auto devices = system->devices();
    ASSERT_EQ(devices.size(), 2u);
    const mediakit::DeviceId alpha = system->findDevice("alpha");
    const mediakit::DeviceId beta = system->findDevice("beta");
    // The order counts too: alpha has to be listed before beta.
    EXPECT_EQ(devices, (std::vector<mediakit::DeviceId>{alpha, beta}));
    // Id 0 stands for no device. The id 12345 used below belongs to none, so lookups and changes
    // with it must fail or come back empty.
    EXPECT_EQ(system->findDevice("nothing"), 0u);
    EXPECT_EQ(system->deviceName(beta), "beta");
    EXPECT_EQ(system->deviceName(12345), "");
    EXPECT_EQ(system->defaultOutputDevice(), alpha);
    ASSERT_EQ(system->setDefaultOutputDevice(beta), 0);
    EXPECT_EQ(system->defaultOutputDevice(), beta);
    EXPECT_NE(system->setDefaultOutputDevice(12345), 0);

    // The "can be default" flag is taken and changes nothing.
    bool can = false;
    EXPECT_EQ(system->setCanBeDefault(beta, false), 0);
    ASSERT_EQ(system->canBeDefault(beta, can), 0);
    EXPECT_TRUE(can);
    EXPECT_NE(system->canBeDefault(12345, can), 0);
    EXPECT_TRUE(system->hasStream(beta, mediakit::Scope::Input));
    EXPECT_TRUE(system->hasStream(beta, mediakit::Scope::Output));
    EXPECT_FALSE(system->hasStream(12345, mediakit::Scope::Output));

    mediakit::StreamFormat format;
    ASSERT_EQ(system->getStreamFormat(beta, mediakit::Scope::Input, format), 0);
    EXPECT_EQ(format, stereo48k());
}

TEST_P(AudioSystemConformanceTest, ListAliveAndDefaultEvents) {
    Events events;
    for (P p : {P::Devices, P::DefaultOutputDevice})
        ASSERT_EQ(system->addSystemListener(p, &Events::onSystem, &events), 0);

    ASSERT_TRUE(f.add("gamma"));
    // At least one, because a backend may announce the list more than once for a single new
    // device.
    ASSERT_TRUE(eventually([&] { return events.count(P::Devices) >= 1; }));
    const mediakit::DeviceId gamma = system->findDevice("gamma");
    ASSERT_NE(gamma, 0u);
    EXPECT_TRUE(system->isAlive(gamma));
    ASSERT_EQ(system->addAliveListener(gamma, &Events::onAlive, &events), 0);

    // Taken before the removal, so that the wait below needs a list event beyond those the
    // addition caused.
    const size_t listed = events.count(P::Devices);
    ASSERT_TRUE(f.remove("gamma"));
    // Waits for both events together, since their order is not laid down.
    ASSERT_TRUE(eventually([&] { return events.goneCount() == 1 && events.count(P::Devices) > listed; }));
    EXPECT_EQ(events.gone[0], gamma);
    EXPECT_FALSE(system->isAlive(gamma));

    ASSERT_EQ(system->setDefaultOutputDevice(system->findDevice("beta")), 0);
    ASSERT_TRUE(eventually([&] { return events.count(P::DefaultOutputDevice) == 1; }));

    // A removed listener hears nothing more; the other one still does.
    ASSERT_EQ(system->removeSystemListener(P::Devices, &Events::onSystem, &events), 0);
    EXPECT_NE(system->removeSystemListener(P::Devices, &Events::onSystem, &events), 0);
    const size_t devices = events.count(P::Devices);
    ASSERT_TRUE(f.add("delta"));
    // That nothing arrives cannot be waited for. The default change comes after the addition of
    // delta, so its event serves as the sign that a list event would have had its chance.
    ASSERT_EQ(system->setDefaultOutputDevice(system->findDevice("delta")), 0);
    ASSERT_TRUE(eventually([&] { return events.count(P::DefaultOutputDevice) == 2; }));
    EXPECT_EQ(events.count(P::Devices), devices);
}

// The backend name closes the test name, as in
// Backends/AudioSystemConformanceTest.ListAliveAndDefaultEvents/PulseAudio.
INSTANTIATE_TEST_SUITE_P(Backends, AudioSystemConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace audio_system_conformance_test
