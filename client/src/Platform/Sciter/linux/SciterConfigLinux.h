#pragma once

#include "Platform/Sciter/SciterConfig.h"

#include <functional>

// Chooses how the pages are drawn: on the processor, or accelerated when a hardware OpenGL 3.2 core context is
// available. Main thread only.
class SciterConfigLinux : public SciterConfig {
public:
    // True when a 3.2 core-profile context comes from a graphics processor; default: the driver's answer.
    explicit SciterConfigLinux(std::function<bool()> hardwareOpenGL = {});

    void setGfxEngine(const std::string& name) override;

private:
    std::function<bool()> m_hardwareOpenGL;
};
