#pragma once

#include <string>

namespace Phone {

// What the softphone tells the user interface about its resources (history, voice mail, messages).
class IUIResourcesNotifications {
public:
    virtual void notifyResourcesChange() = 0;
    virtual void notifyResourceItemChange(const std::string& id) = 0;
    virtual void notifyCountersChange() = 0;

protected:
    ~IUIResourcesNotifications() = default;
};

// What the softphone tells the user interface about calls. Main thread only.
class IUINotifications : public IUIResourcesNotifications {
public:
    virtual void notifyPhoneStateChange() = 0;
    virtual void notifyIncomingCallChange() = 0;
    virtual void notifyCallStarted() = 0;
    virtual void notifyCallStartError(const std::string& errorId) = 0;
    virtual void notifyDialerChange(const std::string& number) = 0;

protected:
    ~IUINotifications() = default;
};

}  // namespace Phone
