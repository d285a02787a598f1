#include "cvn_platform_camera/DeviceInfoLinux.h"
#include "cvn_platform_camera/V4l2CameraSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using camera::V4l2CameraSystem;

// Machines without cameras (CI) list none; where one exists its description must be usable.
TEST(V4l2CameraSystemTest, RealCamerasWhereThereAreAny) {
    auto system = std::make_shared<V4l2CameraSystem>();
    const auto cameras = system->cameras();
    if (cameras.empty()) GTEST_SKIP() << "no V4L2 camera on this machine";
    camera::DeviceInfoLinux info(system);
    info.Init();
    for (const auto& c : cameras) {
        EXPECT_FALSE(c.uniqueId.empty());
        EXPECT_FALSE(c.name.empty());
        EXPECT_GE(info.NumberOfCapabilities(c.uniqueId.c_str()), 0);
    }
}

// A folder of ordinary files named like device nodes lists nothing and fails nothing.
TEST(V4l2CameraSystemTest, NodesThatAreNoDevices) {
    const auto root = std::filesystem::temp_directory_path() / ("cvn-v4l2-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::ofstream(root / "video0") << "not a device";
    std::ofstream(root / "videoX");
    EXPECT_TRUE(V4l2CameraSystem(root.string()).cameras().empty());
    EXPECT_TRUE(V4l2CameraSystem((root / "missing").string()).cameras().empty());
    std::filesystem::remove_all(root);
}

}  // namespace
