#pragma once

#include <memory>
#include <string>

// The kit's process-wide configuration as the platform layer makes it.
class SciterConfig {
public:
    virtual ~SciterConfig() = default;
    // Allows file access, sockets, eval and system information to the scripts; the same on every platform.
    virtual void setRuntimeFeatures();
    // An empty name chooses the graphics layer automatically; an unknown name sets nothing.
    virtual void setGfxEngine(const std::string& name) = 0;

    // The platform's configuration object.
    static std::shared_ptr<SciterConfig> create();
};
