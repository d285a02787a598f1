#include "Platform/SoundSharingDevice/SoundDeviceFollower.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace Devices {
namespace {

// A device that is never installed; the test reports its states.
class QuietDevice final : public SoundSharingDevice {
public:
    bool isSupported() override { return true; }
    bool isInstalled() override { return false; }
    void install() override {}
};

// The slot hears each state as its number while the follower lives, and nothing once it is gone; a second follower
// of the same device hears the same states.
TEST(SoundDeviceFollowerTest, HandsOnTheDevicesStatesUntilItGoes) {
    const auto device = std::make_shared<QuietDevice>();
    std::vector<int> first, second;
    auto follower = std::make_optional<SoundDeviceFollower>(device, [&](int state) { first.push_back(state); });
    {
        SoundDeviceFollower other(device, [&](int state) { second.push_back(state); });
        const SoundSharingDevice::State states[] = {SoundSharingDevice::Installing, SoundSharingDevice::Installed,
                                                    SoundSharingDevice::Failed, SoundSharingDevice::Cancelled};
        for (const auto state : states) device->notifyStateChanged(state);
    }
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(second, first);

    device->notifyStateChanged(SoundSharingDevice::Installed);
    EXPECT_EQ(second.size(), 4u) << "the second follower is gone";
    EXPECT_EQ(first.size(), 5u);
    follower.reset();
    device->notifyStateChanged(SoundSharingDevice::Failed);
    EXPECT_EQ(first.size(), 5u) << "the first follower is gone";
}

}  // namespace
}  // namespace Devices
