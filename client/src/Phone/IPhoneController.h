#pragma once

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Phone {

class IncomingCall;

// The softphone controller, as far as the command line uses it. Main thread only; the signals fire there.
class IPhoneController {
public:
    struct State {
        // The account's personal number is ready.
        bool phoneEnabled = false;
    };

    boost::signals2::signal<void(bool ready)> readyChanged;
    boost::signals2::signal<void(bool enabled)> phoneEnabledChanged;

    virtual State& getState() = 0;
    virtual bool isPhoneReady() = 0;
    virtual void showDialer(const std::string& number) = 0;
    // The ringing incoming call, or null.
    virtual std::shared_ptr<IncomingCall> getIncomingCall() = 0;

protected:
    ~IPhoneController() = default;
};

}  // namespace Phone
