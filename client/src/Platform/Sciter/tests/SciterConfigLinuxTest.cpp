#include "Platform/Sciter/linux/SciterConfigLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> linesOf(const cvn::testing::LogCapture& log, uint32_t level, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == level && line.text.rfind(prefix, 0) == 0) out.push_back(line.text);
    return out;
}

TEST(SciterConfigLinuxTest, BackendNamesAndTheAutomaticChoice) {
    constexpr uintptr_t kUnset = 0;
    struct Case {
        const char* name;
        bool hardware;  // what the OpenGL probe answers
        uintptr_t layer;
        const char* logged;
        const char* glLine;  // the warning line of the automatic choice, or null
    };
    const Case cases[] = {
        {"CoreGraphics", true, GFX_LAYER_CG, "CoreGraphics", nullptr},
        {"Skia", true, GFX_LAYER_SKIA, "Skia", nullptr},
        {"SkiaOpenGL", false, GFX_LAYER_SKIA_OPENGL, "SkiaOpenGL", nullptr},
        {"skia", true, kUnset, "skia", nullptr},  // names are matched exactly
        {"Vulkan", true, kUnset, "Vulkan", nullptr},
        {"", true, GFX_LAYER_SKIA_OPENGL, "SkiaOpenGL", "OpenGL supported: 1"},
        {"", false, GFX_LAYER_CG, "CoreGraphics", "OpenGL supported: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\" hardware=" + (c.hardware ? "yes" : "no"));
        cvn::uikit::TestKit kit;
        cvn::testing::LogCapture log;
        int probes = 0;
        SciterConfigLinux config([&] {
            ++probes;
            return c.hardware;
        });
        config.setGfxEngine(c.name);
        EXPECT_EQ(kit.option(SCITER_SET_GFX_LAYER), c.layer);
        EXPECT_EQ(linesOf(log, Log::INF, "[sciter] set gfx backend"),
                  std::vector<std::string>{std::string("[sciter] set gfx backend ") + c.logged});
        const auto gl = linesOf(log, Log::WRN, "OpenGL supported");
        EXPECT_EQ(gl, c.glLine ? std::vector<std::string>{c.glLine} : std::vector<std::string>{});
        EXPECT_EQ(probes, c.glLine ? 1 : 0);
    }
}

TEST(SciterConfigLinuxTest, UnknownNameKeepsTheEarlierChoice) {
    cvn::uikit::TestKit kit;
    SciterConfigLinux config([] { return false; });
    config.setGfxEngine("SkiaOpenGL");
    config.setGfxEngine("skia");
    EXPECT_EQ(kit.option(SCITER_SET_GFX_LAYER), GFX_LAYER_SKIA_OPENGL);
}

TEST(SciterConfigLinuxTest, RuntimeFeaturesAreTheSameEveryCall) {
    cvn::uikit::TestKit kit;
    SciterConfigLinux config([] { return false; });
    for (int call = 0; call < 2; ++call) {
        config.setRuntimeFeatures();
        EXPECT_EQ(kit.option(SCITER_SET_SCRIPT_RUNTIME_FEATURES), 15u);
    }
}

}  // namespace
