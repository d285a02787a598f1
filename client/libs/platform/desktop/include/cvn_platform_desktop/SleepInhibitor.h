#pragma once

#include <memory>
#include <string>

namespace cvn::desktop {

// Keeps the display and the system awake: the ScreenSaver inhibitor on the session bus and a logind "sleep:idle"
// block inhibitor on the system bus. Every bus call is asynchronous with a short time-out and never starts a
// service; a missing bus or service is logged once at WRN and then skipped. Main thread only.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks for both inhibitors; does nothing while they are asked for.
    virtual void inhibit(const std::string& reason) = 0;
    // Lets both go. An inhibitor granted after this call is let go as soon as it arrives.
    virtual void release() = 0;

    // Over the buses named by DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS (or their defaults). Destroying
    // it releases.
    static std::unique_ptr<SleepInhibitor> create(const std::string& applicationName);
};

}  // namespace cvn::desktop
