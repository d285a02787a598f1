#pragma once

// A share-selection configuration: what a screen share captures.
class SILConfig {
public:
    virtual ~SILConfig() = default;
    virtual void selectMonitor(int monitor) = 0;
};

namespace rz::capture {

// The SDK's screen-capture module, as far as the application object uses it.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual void start() = 0;
    // A new configuration, owned by the module.
    virtual SILConfig* createNewConfig() = 0;
    virtual SILConfig* mainConfig() = 0;
};

}  // namespace rz::capture
