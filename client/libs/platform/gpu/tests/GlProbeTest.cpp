/*
 * Checks the renderer-name rule, the device-folder rule and the real probe. The first two run on
 * fixed tables, the second against a folder of dummy files rebuilt for each case. The probe's
 * outcome depends on the machine, so its test demands only that two runs agree and that the flags
 * fit the renderer name, passing with or without a graphics processor.
 */
#include "cvn_platform_gpu/GlProbe.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(GlProbeTest, SoftwareRasterisersAreNoHardware) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"Google SwiftShader", true},
        {"", true},  // a driver that names no renderer is not trusted
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(cvn::gpu::isSoftwareRenderer(c.renderer), c.software);
    }
}

TEST(GlProbeTest, GraphicsDevicesAreRenderNodesAndNvidiaDevices) {
    struct Case {
        std::vector<const char*> nodes;
        bool device;
        bool renderNode;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"dri/card0"}, false, false},  // a display controller alone draws nothing
        {{"dri/card0", "dri/renderD128"}, true, true},
        {{"dri/renderD"}, false, false},
        {{"nvidiactl", "nvidia-uvm", "nvidia-modeset"}, false, false},
        {{"nvidiactl", "nvidia0"}, true, false},
        {{"null", "tty0"}, false, false},
    };
    const auto base = std::filesystem::path(::testing::TempDir()) / "cvn-gpu-devices";
    for (const auto& c : cases) {
        // Nodes left from the previous case or an earlier run would change the answer.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        std::string names;
        for (const char* node : c.nodes) {
            std::filesystem::create_directories((base / node).parent_path());
            // Plain files will do, as the lookup goes by name alone and never opens a node.
            std::ofstream(base / node).put('\0');
            names += std::string(node) + " ";
        }
        SCOPED_TRACE(names);
        EXPECT_EQ(cvn::gpu::hasGraphicsDevice(base), c.device);
        EXPECT_EQ(cvn::gpu::hasRenderNode(base), c.renderNode);
    }
    std::filesystem::remove_all(base);
    EXPECT_FALSE(cvn::gpu::hasGraphicsDevice(base)) << "a folder that is not there holds no device";
}

// The driver is loaded in a child, so whatever it keeps at exit stays out of this process's leak check.
TEST(GlProbeTest, ProbeAgreesWithItsRendererAndReleasesEverything) {
    // The child sends its findings through this pipe, since its memory is not shared with the
    // parent.
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // Twice: a probe that left its display or context behind would fail or differ the second time.
        const auto first = cvn::gpu::probeCoreContext();
        const auto second = cvn::gpu::probeCoreContext();
        // Four digits, then the renderer: context made, hardware, both runs agree, hardware flag
        // fits the name. Without a context the line is 0011 and no name.
        const std::string line =
            std::to_string(first.contextMade) + std::to_string(first.hardware) +
            std::to_string(first.contextMade == second.contextMade && first.renderer == second.renderer) +
            std::to_string(first.hardware == (first.contextMade && !cvn::gpu::isSoftwareRenderer(first.renderer))) +
            first.renderer;
        (void)!write(fds[1], line.data(), line.size());
        // Leaves without exit handlers or the rest of the test run, which belong to the parent.
        _exit(0);
    }
    // While the parent held this end open, read would never report the end of the data.
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Guards the indexing below; a child that failed to write leaves out empty.
    ASSERT_GE(out.size(), 4u);
    SCOPED_TRACE("renderer: " + out.substr(4));
    EXPECT_EQ(out[2], '1');
    EXPECT_EQ(out[3], '1');
}

}  // namespace
