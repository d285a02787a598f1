#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Phone {

class IncomingCall;
class TaskLookupNumber;

// The softphone's sounds: 1 "ringing.wav", 2 "ringback.wav", 3 "connection.wav", 4 "start_talk.wav",
// 5 "end_talk.wav", 6 "error.wav".
enum Sound : int32_t {
    SOUND_RINGING = 1,
    SOUND_RINGBACK = 2,
    SOUND_CONNECTION = 3,
    SOUND_START_TALK = 4,
    SOUND_END_TALK = 5,
    SOUND_ERROR = 6
};

// The softphone controller, as far as the command line and the meetings use it. Main thread only; the signals
// fire there.
class IPhoneController {
public:
    // The account's validation e-mail.
    struct EmailVerification {
        // A first validation e-mail was asked for.
        bool initiated = false;
        // The resend countdown runs.
        bool disabled = false;
        // Seconds left in the countdown.
        uint32_t timeout = 0;
    };

    // The call the post-call dialog shows.
    struct LastCallInfo {
        std::string number;
        std::string primaryName;
        std::string secondaryName;
        std::string duration;
        bool blocked = false;
        // Why it ended, as the service or the phone itself gave it ("peer-lost", "service-lost"; "dropped" when
        // a party hung up).
        std::string reason;
    };

    struct State {
        // The account's personal number is ready.
        bool phoneEnabled = false;
        // The client reported its ready state last.
        bool ready = false;
        bool connecting = false;
        // The plan's softphone level as of the last connect: 1 without the softphone product, 2 with it, 3 with a
        // "domestic" or "international" plan; 0 before the first connect.
        uint32_t level = 0;
        // The own number, formatted for display.
        std::string number;
        std::string peerNumber;
        std::string peerName;
        // The plan's softphone text; empty without the product.
        std::string rate;
        bool canStartCall = false;
        bool audioEnabled = false;
        bool smsEnabled = false;
        bool contactsEnabled = false;
        bool freePlusEnabled = false;
        bool progress = false;
        bool incomingCall = false;
        bool currentCall = false;
        bool outgoingCall = false;
        EmailVerification verification;
        // The post-call dialog shows the last call.
        bool postCallDialogEnabled = false;
    };

    boost::signals2::signal<void()> stateChanged;
    boost::signals2::signal<void(bool ready)> readyChanged;
    boost::signals2::signal<void(bool enabled)> phoneEnabledChanged;
    // The service reported a change of the account's plan.
    boost::signals2::signal<void()> subscriptionChanged;
    boost::signals2::signal<void(const std::string&, const std::string&, const std::string&)> numberLookupCompleted;
    boost::signals2::signal<void(bool enabled)> smsEnabledChanged;
    // The country lists that calls may go to were loaded anew.
    boost::signals2::signal<void()> countryListChanged;
    // The ringing incoming call was set or cleared (null).
    boost::signals2::signal<void(const std::shared_ptr<IncomingCall>&)> incomingCallChanged;

    virtual State& getState() = 0;
    virtual bool isPhoneReady() = 0;
    virtual bool isPhoneVerified() { return true; }
    virtual uint32_t getLevel() { return getState().level; }
    virtual void showDialer(const std::string& number) = 0;
    // The ringing incoming call, or null.
    virtual std::shared_ptr<IncomingCall> getIncomingCall() = 0;
    // Plays the sound, again and again while loop is set, until stopPlayRingingSound.
    virtual void playRingingSound(Sound, bool /*loop*/) {}
    virtual void stopPlayRingingSound() {}
    // Places a telephone call to the number.
    virtual void startCall(const std::string& /*number*/) {}
    // The calls' controls the pages reach; without a call each refuses (false) or does nothing.
    virtual bool acceptIncomingCall(int32_t /*type*/) { return false; }
    virtual bool declineIncomingCall() { return false; }
    virtual bool dropCall() { return false; }
    virtual bool upgradeCurrentCall() { return false; }
    virtual void setPostCallPopupState(bool /*show*/) {}
    virtual void sendValidationEmail(bool /*withCountdown*/) {}
    virtual void playDialPadKeySound(const std::string& /*key*/) {}
    // Opens the account's phone upgrade page in the user's browser.
    virtual void upgradePhone() {}
    // The account's phone settings page on the web site; empty without an account to ask.
    virtual std::string phoneSettingsURL() { return std::string(); }
    // The last completed call while the post-call dialog shows it; none otherwise.
    virtual std::optional<LastCallInfo> lastCallInfo() { return std::nullopt; }
    // A lookup of the number for the purpose ("sms": may text messages go to it), not yet scheduled: the caller
    // adds it to the scheduler and reads its answer once it is done. Null without a softphone service to ask.
    virtual std::shared_ptr<TaskLookupNumber> lookupNumber(const std::string& /*number*/,
                                                           const std::string& /*purpose*/) {
        return nullptr;
    }

protected:
    ~IPhoneController() = default;
};

// The application's phone controller while the controller set holds one; null otherwise. Main thread only.
IPhoneController* getPhone();

}  // namespace Phone
