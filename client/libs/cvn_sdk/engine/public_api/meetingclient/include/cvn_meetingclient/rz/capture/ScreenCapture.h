#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A share-selection configuration: what a screen share captures.
class SILConfig {
public:
    virtual ~SILConfig() = default;
    virtual void selectMonitor(int monitor) = 0;
};

namespace rz::capture {

// One monitor of the desktop capture.
struct MonitorInfo {
    int32_t id = 0;
    // The display's product name, "Monitor" when the system gives none.
    std::string name;
};

// The SDK's screen-capture module, as far as the application object uses it.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual void start() = 0;
    // A new configuration, owned by the module.
    virtual SILConfig* createNewConfig() = 0;
    virtual SILConfig* mainConfig() = 0;
    // Re-reads the monitors and windows. Any thread.
    virtual void refresh() = 0;
    // The current monitors, in the module's order. Any thread.
    virtual std::vector<MonitorInfo> monitors() = 0;
};

}  // namespace rz::capture
