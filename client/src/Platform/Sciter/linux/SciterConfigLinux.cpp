#include "Platform/Sciter/linux/SciterConfigLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_gpu/GlProbe.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Kit.h"

#include <map>

namespace {

struct Backend {
    unsigned layer;
    bool accelerated;
};

// The kit draws "SkiaOpenGL" with the web view's acceleration always on, the other two with it off.
const std::map<std::string, Backend>& backends() {
    static const std::map<std::string, Backend> map = {
        {"CoreGraphics", {GFX_LAYER_CG, false}},
        {"Skia", {GFX_LAYER_SKIA, false}},
        {"SkiaOpenGL", {GFX_LAYER_SKIA_OPENGL, true}},
    };
    return map;
}

}  // namespace

SciterConfigLinux::SciterConfigLinux(std::function<bool()> hardwareOpenGL)
    : m_hardwareOpenGL(std::move(hardwareOpenGL)) {
    if (!m_hardwareOpenGL) m_hardwareOpenGL = [] { return cvn::gpu::hardwareOpenGL(); };
}

void SciterConfigLinux::setGfxEngine(const std::string& requested) {
    CVN_DCHECK_MAIN_THREAD();
    std::string name = requested;
    if (name.empty()) {
        const bool supported = m_hardwareOpenGL();
        LOGF(Log::WRN, "OpenGL supported: %d", supported ? 1 : 0);
        name = supported ? "SkiaOpenGL" : "CoreGraphics";
    }
    const auto& map = backends();
    if (auto it = map.find(name); it != map.end()) SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, it->second.layer);
    LOGS(Log::INF, "[sciter] set gfx backend " + name);
}
