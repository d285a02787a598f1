#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Phone {

class IncomingCall;

// The softphone's sounds: 1 "ringing.wav", 2 "ringback.wav", 3 "connection.wav", 4 "start_talk.wav",
// 5 "end_talk.wav", 6 "error.wav".
enum Sound : int32_t { Ringing = 1, Ringback = 2, Connection = 3, StartTalk = 4, EndTalk = 5, Error = 6 };

// The softphone controller, as far as the command line and the meetings use it. Main thread only; the signals
// fire there.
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
    // Plays the sound, again and again while loop is set, until stopPlayRingingSound.
    virtual void playRingingSound(Sound, bool /*loop*/) {}
    virtual void stopPlayRingingSound() {}
    // Places a telephone call to the number.
    virtual void startCall(const std::string& /*number*/) {}

protected:
    ~IPhoneController() = default;
};

}  // namespace Phone
