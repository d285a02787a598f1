#pragma once

#include "Meeting/Recording/IRecordingController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Meeting {

class MeetingEvents;

// The conference's recording on the service ("recording-change"): started and stopped through the SDK's session,
// followed through its recording notifications, told to the user by notifications (and, for a recording the account
// may not make, a box). Always held by a shared pointer. Main thread only.
class RecordingController final : public IRecordingController,
                                  public Controllers::WithStateChangedSignal,
                                  public std::enable_shared_from_this<RecordingController>,
                                  private rz::SessionNotificationsNullDelegate {
public:
    // What the controller reaches of the rest of the application; an empty function shows or counts nothing.
    struct Services {
        // A notification with sound and the default title.
        std::function<void(const std::string& text)> notify;
        // A common "ok" box without an answer.
        std::function<void(const std::string& title, const std::string& text)> okBox;
        // In-meeting analytics: action, label, value.
        std::function<void(const std::string&, const std::string&, const std::string&)> trackInMeeting;
        // Null: the process's adaptors.
        MeetingEvents* events = nullptr;
    };

    RecordingController();
    explicit RecordingController(Services services);
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // The conference's id; 0 does nothing. The id is kept later, on the main loop, for a host on the own account.
    void start(uint32_t id);
    // Kept only while the user is the meeting's host on the own account's plan; otherwise the kept id stays.
    void assignConferenceId(uint32_t id);
    uint32_t getRecordingConferenceId() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_conferenceId;
    }
    // Nothing while an earlier toggle waits for its answer, or without an active session.
    void toggleRecording() override;
    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

private:
    void sessionRecordingStarted(unsigned int id) override;
    void sessionRecordingStartFailed(unsigned int code, const std::string& reason) override;
    void sessionRecordingStopped(unsigned int id) override;
    void sessionRecordingWarning(const std::string& warning) override;
    void sessionRecordingFailure(const std::string& failure) override;
    void sessionRecordingStopFailed(unsigned int code, const std::string& reason) override;

    void showNotification(const std::string& text);
    void showFailureNotification(unsigned int code, const std::string& text);
    MeetingEvents& events();

    Services m_services;
    State m_state;
    uint32_t m_conferenceId = 0;
};

}  // namespace Meeting
