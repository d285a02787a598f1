#pragma once

#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <memory>

namespace rz::meeting {
class MeetingScreenSharingFeature;
}
namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class ConferenceAttendee;
class ConferenceAttendeeCacheManager;

// The mark of the attendee who was granted remote control of the presenter's screen, and of the attendee the host
// proposed as the next presenter until the proposal is taken up, fails or ends. Each marks at most one attendee;
// setting a mark clears the old one first, and the list is told of both. Main thread only; owned by the attendee
// manager, which outlives them. The events are the manager's: they need outlive them only until stop.
class DirectorManager final : private rz::ScreenSharingNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit DirectorManager(ConferenceAttendeeCacheManager& cache, MeetingEvents* events = nullptr);
    ~DirectorManager();
    DirectorManager(const DirectorManager&) = delete;
    DirectorManager& operator=(const DirectorManager&) = delete;

    // Follows the screen-sharing notifications from start to stop, as its attendee manager does.
    void start();
    void stop();

    void setupDirector(rz::types::SessionId id);
    // The active session's screen-sharing feature, or null.
    static rz::meeting::MeetingScreenSharingFeature* getSDKScreen();
    rz::types::SessionId markedId() const { return m_id; }

private:
    void screenSharingStarted() override;
    void screenSharingDirectorPromoteStatus(const rz::types::SessionId& presenter, const rz::types::SessionId& director,
                                            unsigned int status) override;
    void clear();

    ConferenceAttendeeCacheManager& m_cache;
    MeetingEvents* m_events;
    bool m_listening = false;
    rz::types::SessionId m_id;
    std::shared_ptr<ConferenceAttendee> m_attendee;
};

class ProposedManager final : private rz::ScreenSharingNotificationsNullDelegate {
public:
    explicit ProposedManager(ConferenceAttendeeCacheManager& cache, MeetingEvents* events = nullptr);
    ~ProposedManager();
    ProposedManager(const ProposedManager&) = delete;
    ProposedManager& operator=(const ProposedManager&) = delete;

    // Follows the screen-sharing notifications from start to stop, as its attendee manager does.
    void start();
    void stop();

    void setupProposed(rz::types::SessionId id);
    // The attendee manager's media change: a proposed attendee who now presents has taken the proposal up.
    void onAttendeeMediaChanged(rz::types::SessionId id);
    rz::types::SessionId markedId() const { return m_id; }

private:
    void screenSharingStarted() override { clear(); }
    void screenSharingPresentingStarted() override { clear(); }
    void screenSharingPromotionFailed(unsigned int) override { clear(); }
    void screenSharingPromotionTimeout(const rz::types::SessionId&) override { clear(); }
    void screenSharingPromotionAcceptanceTimeout() override { clear(); }
    void screenSharingPromotionCanceled(const rz::types::SessionId&) override { clear(); }
    void screenSharingPromotionStopped(const rz::types::SessionId&) override { clear(); }
    void screenSharingPromotionUserDropped(const rz::types::SessionId&) override { clear(); }
    void screenSharingPresenterProposed(const rz::types::SessionId& id) override { setupProposed(id); }
    void clear();

    ConferenceAttendeeCacheManager& m_cache;
    MeetingEvents* m_events;
    bool m_listening = false;
    rz::types::SessionId m_id;
    std::shared_ptr<ConferenceAttendee> m_attendee;
};

}  // namespace Meeting::Attendee
