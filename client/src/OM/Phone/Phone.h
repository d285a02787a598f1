#pragma once

#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Meeting {
class ISoftPhoneCall;
}
namespace Phone {
class IPhoneController;
}

namespace OM {

struct PhoneResourceActions;
struct PhoneScreenSource;

// One ringing call as its script object reads it; the root wraps the phone's call. Main thread only.
class PhoneIncomingCallView {
public:
    virtual ~PhoneIncomingCallView() = default;
    virtual bool isSilent() const = 0;
    virtual bool isBlocked() const = 0;
    // A Phone::CallContext and the Phone::AcceptType bits the call may be accepted with.
    virtual uint32_t context() const = 0;
    virtual int32_t acceptType() const = 0;
    // The window's title and the line under it.
    virtual std::pair<std::string, std::string> names() const = 0;
};

// One call in progress as its script object reads it. Main thread only.
class PhoneCurrentCallView {
public:
    virtual ~PhoneCurrentCallView() = default;
    virtual std::string duration() const = 0;
    virtual bool isStarted() const = 0;
    virtual bool isIncoming() const = 0;
    virtual bool isOutgoing() const = 0;
};

// What `phone` reaches; the root fills each member. An empty member answers nothing.
struct PhoneSource {
    // The phone controller, asked at each call; null: nothing to ask.
    std::function<::Phone::IPhoneController*()> phone;
    // The ringing call and the call in progress; null when there is none.
    std::function<std::shared_ptr<PhoneIncomingCallView>()> incomingCall;
    std::function<std::shared_ptr<PhoneCurrentCallView>()> currentCall;
    // Sends the digits in the meeting that carries the call; nothing without one.
    std::function<void(const std::string& digits)> sendDTMFCommand;
    // The meeting that carries the phone's call, whose controls mute, hold and record it; null without one.
    std::function<::Meeting::ISoftPhoneCall*()> softPhoneCall;
    std::function<void(const std::string& text)> copyToClipboard;
    std::shared_ptr<const PhoneScreenSource> screen;
    std::shared_ptr<const PhoneResourceActions> actions;
};

// `phone`: the phone's state, placing and dropping calls, dial-pad tones, and the objects of the ringing call, the
// call in progress and the phone screen. Holds nothing of its own: every read goes to the controller. Main thread
// only.
class Phone : public sciter::om::asset<Phone> {
public:
    explicit Phone(std::shared_ptr<const PhoneSource> source);
    ~Phone() override;

    sciter::value getState();
    bool startCall(std::string number);
    bool dropCall();
    void playDialPadKeySound(std::string key);
    void copyPhoneNumber(std::string number);
    void upgradePhone();
    void setPostCallPopupState(bool shown);
    void sendValidationEmail(bool again);
    bool isPhoneVerified();
    sciter::value incomingCall();
    sciter::value currentCall();
    sciter::value screen();

    som_passport_t* asset_get_passport() const override;

    // 1 "meeting", 2 "call", anything else undefined.
    static sciter::value callContextValue(uint32_t context);

private:
    ::Phone::IPhoneController* controller() const;

    std::shared_ptr<const PhoneSource> m_source;
};

// `phone.incomingCall`: shows one ringing call; accept and decline act on whatever call rings now.
class IncomingCall : public sciter::om::asset<IncomingCall> {
public:
    IncomingCall(std::shared_ptr<PhoneIncomingCallView> call, std::shared_ptr<const PhoneSource> source);
    ~IncomingCall() override;

    bool accept(int type);
    bool decline();
    bool isSilent();
    bool isBlocked();
    sciter::value options();
    sciter::value names();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<PhoneIncomingCallView> m_call;
    std::shared_ptr<const PhoneSource> m_source;
};

// `phone.currentCall`: shows one call in progress, and goes on describing it after it ended. The in-call controls
// act on the meeting that carries the phone's call at the moment of the call, not on the held call: without that
// meeting their toggles do nothing and their states read undefined.
class CurrentCall : public sciter::om::asset<CurrentCall> {
public:
    CurrentCall(std::shared_ptr<PhoneCurrentCallView> call, std::shared_ptr<const PhoneSource> source);
    ~CurrentCall() override;

    void toggleMute();
    void toggleHold();
    void toggleRecording();
    void meet();
    void sendDTMFCommand(std::string digits);
    std::string duration();
    bool isStarted();
    bool isIncoming();
    bool isOutgoing();
    sciter::value muteState();
    sciter::value holdState();
    sciter::value recordingState();

    som_passport_t* asset_get_passport() const override;

private:
    ::Meeting::ISoftPhoneCall* softPhoneMeeting() const;

    std::shared_ptr<PhoneCurrentCallView> m_call;
    std::shared_ptr<const PhoneSource> m_source;
};

}  // namespace OM
