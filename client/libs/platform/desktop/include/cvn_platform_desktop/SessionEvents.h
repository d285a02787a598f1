#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cvn::desktop {

// The system's and the user's session's life events, from logind on the system bus: the system going to sleep and
// waking, the system powering off or rebooting, and the user's own session being locked and unlocked. The bus is
// reached asynchronously and never started; without it nothing is reported (logged once at WRN). Main thread only:
// the handlers run on the default main context. Destroying the object stops observing.
class SessionEvents {
public:
    struct Handlers {
        std::function<void()> willSleep;
        std::function<void()> didWake;
        std::function<void()> willPowerOff;
        std::function<void()> locked;
        std::function<void()> unlocked;
    };

    virtual ~SessionEvents() = default;
    // True once the bus has confirmed that the events are followed.
    virtual bool following() const = 0;

    // Over the bus named by DBUS_SYSTEM_BUS_ADDRESS (or its default). The user's session is the one named by
    // XDG_SESSION_ID; without it, locking is not followed.
    static std::unique_ptr<SessionEvents> create(Handlers handlers);

    // logind's object path of a session id ("2" is "/org/freedesktop/login1/session/_32").
    static std::string sessionPath(const std::string& sessionId);
};

}  // namespace cvn::desktop
