#pragma once

#include "cvn_platform_uikit/Value.h"

#include <boost/signals2/signal.hpp>

#include <string>

namespace Controllers {

namespace StateLinks {
// Posts a named event with its value to the pages through the UI host (none: nothing). The composition root, which
// owns the host, defines it.
void sendDataChangedEvent(const std::string& name, const sciter::value& value);
}  // namespace StateLinks

// The base of every controller whose state the pages show: a signal for native listeners, fired synchronously,
// and named events posted to the pages through the UI host. Main thread only.
class WithStateChangedSignal {
public:
    // A null name leaves the controller's event name empty.
    explicit WithStateChangedSignal(const char* eventName);
    ~WithStateChangedSignal();
    WithStateChangedSignal(const WithStateChangedSignal&) = delete;
    WithStateChangedSignal& operator=(const WithStateChangedSignal&) = delete;

    // Fires the signal, then, when toUI, sends the own event.
    void notifyStateChanged(bool toUI);
    // The same as notifyStateChanged: every slot has run when it returns.
    void notifyStateChangedAsync(bool toUI);
    void notifyUI();
    void notifyUI(const std::string& name);
    void notifyEvent(const std::string& name);
    void notifyUI(const std::string& name, const sciter::value& value);
    // Sends the id as the kit's 32-bit integer.
    void notifyObjectStateChanged(const std::string& name, unsigned int id);

    const std::string& eventName() const { return m_eventName; }

    boost::signals2::signal<void()> stateChanged;

private:
    std::string m_eventName;
};

}  // namespace Controllers
