#pragma once

#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Calls/PhoneCallControls.h"
#include "Meeting/IMeeting.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <string>

namespace Phone {
class Call;
}

namespace Meeting {

class MeetingEvents;

// A telephone call taken into a meeting: its state follows the SDK session that carries the call. Held by a shared
// pointer; main thread only.
class SoftPhoneCall final : public IMeeting,
                            public ISoftPhoneCall,
                            public std::enable_shared_from_this<SoftPhoneCall>,
                            private rz::SessionNotificationsNullDelegate {
public:
    // control: the meeting controller; it outlives the meeting. events: null for the process's adaptors. The
    // in-call controls use controls, with the carried call as the phone's current call.
    SoftPhoneCall(IMeetingControl* control, std::shared_ptr<Phone::Call> call, MeetingEvents* events = nullptr,
                  Phone::InCallServices controls = Phone::InCallServices::defaults());
    ~SoftPhoneCall() override;
    SoftPhoneCall(const SoftPhoneCall&) = delete;
    SoftPhoneCall& operator=(const SoftPhoneCall&) = delete;

    int getType() override {
        CVN_DCHECK_MAIN_THREAD();
        return TypeSoftPhone;
    }
    void start(std::optional<MeetingStartRequest> request) override;
    bool canStop() override {
        CVN_DCHECK_MAIN_THREAD();
        return true;
    }
    // Ends the session; without one, drops the call and reports the end at once.
    void stop(StopMeeting request) override;
    bool isHost() override {
        CVN_DCHECK_MAIN_THREAD();
        return true;
    }
    // The call's audio counts as the meeting's media.
    uint32_t getMediaFlags() override {
        CVN_DCHECK_MAIN_THREAD();
        return 1;
    }

    const std::shared_ptr<Phone::Call>& getCall() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_call;
    }
    uint64_t getCallId() const override;
    void sendDTMFCommand(const std::string& digits) override;
    // Made with the meeting, started once its session joined, stopped at its end.
    std::shared_ptr<Phone::IMuteController> getMuteController() const override;
    std::shared_ptr<Phone::IHoldController> getHoldController() const override;
    std::shared_ptr<Phone::IRecordingController> getRecordingController() const override;

private:
    void sessionJoined() override;
    void sessionStartFailed(int code) override;
    void sessionEnded(rz::types::CallId callId) override;
    void sessionTerminatedWithReason(rz::types::CallId callId, const std::string& reason) override;
    void ended();
    void startFailed();
    MeetingEvents& events();

    std::shared_ptr<Phone::Call> m_call;
    MeetingEvents* m_events;
    std::shared_ptr<Phone::MuteController> m_mute;
    std::shared_ptr<Phone::HoldController> m_hold;
    std::shared_ptr<Phone::RecordingController> m_recording;
    bool m_ended = false;
    bool m_sessionStarted = false;
    // This meeting asked the SDK for its session; set until the next start.
    bool m_sessionRequested = false;
};

}  // namespace Meeting
