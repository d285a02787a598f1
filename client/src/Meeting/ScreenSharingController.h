#pragma once

#include "Application/WithStateChangedSignal.h"
#include "Meeting/IScreenSharingController.h"

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

namespace Attendee {
class AttendeeManager;
}

// The meeting's screen sharing. This build shows no shared screen: it keeps the stream that ran when it started,
// who may share and whether a preview is wanted ("meeting-screensharing-change"). Main thread only.
class ScreenSharingController final : public IScreenSharingController, public Controllers::WithStateChangedSignal {
public:
    // What the controller reaches of its conference; an empty function is a conference that has not got it.
    struct Conference {
        // Sets a conference attribute by its wire name.
        std::function<void(const std::string& name, const std::string& value)> setAttribute;
        // The conference's screen-sharing policy attribute as text ("h", "hp", "ht"); empty when it has none.
        std::function<std::string()> policy;
    };

    ScreenSharingController() : WithStateChangedSignal("meeting-screensharing-change") {}
    explicit ScreenSharingController(Conference conference)
        : WithStateChangedSignal("meeting-screensharing-change"), m_conference(std::move(conference)) {}

    // A non-zero presenter (and painter) is a stream already running. The plan's managed flag is taken here; the
    // share button follows the local attendee's role and the lobby's visibility from here on.
    void startup(std::shared_ptr<web::Subscription> subscription, std::shared_ptr<Attendee::AttendeeManager> attendees,
                 rz::types::SessionId presenter, uint32_t painter);
    void shutdown();

    std::shared_ptr<IWhiteboardController> getWhiteboardController() override {
        CVN_DCHECK_MAIN_THREAD();
        return nullptr;
    }

    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // Nothing is presented or watched in this build: the share commands have nothing to act on.
    void showSi2s() override { CVN_DCHECK_MAIN_THREAD(); }
    void stopPresenting() override { CVN_DCHECK_MAIN_THREAD(); }
    void pausePresenting() override { CVN_DCHECK_MAIN_THREAD(); }
    void resumePresenting() override { CVN_DCHECK_MAIN_THREAD(); }
    void stopRemotePresenting() override { CVN_DCHECK_MAIN_THREAD(); }
    void setSSPolicy(const std::string& policy) override;
    void enablePreview(bool enabled) override;
    // Reads the conference's policy again (after a change the conference reported); the state event when it moved.
    void readPolicy();
    // The user may share now: a host, everyone under "all", the account's team under "team".
    bool isSSAllowed() const;

    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }
    rz::types::SessionId getPresenter() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_presenter;
    }
    uint32_t getPainter() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_painter;
    }

private:
    // Each returns whether the state changed; neither sends the event.
    bool updatePolicy();
    bool applyVisible();
    // Disabled while the lobby is shown.
    bool applyDisabled();

    Conference m_conference;
    State m_state;
    std::shared_ptr<web::Subscription> m_subscription;
    std::shared_ptr<Attendee::AttendeeManager> m_attendees;
    rz::types::SessionId m_presenter{};
    uint32_t m_painter = 0;
    bool m_started = false;
    boost::signals2::scoped_connection m_attendeeConnection;
    boost::signals2::scoped_connection m_lobbyConnection;
};

}  // namespace Meeting
