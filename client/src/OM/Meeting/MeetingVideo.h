#pragma once

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace Meeting::Attendee {
class ConferenceAttendee;
}
namespace Video {
class Slot;
}

// The meeting's video stage as the pages see it (`meeting.video`) and its slots. Neither keeps a controller: each
// call looks up the current meeting's video controller and does nothing (getState: undefined) while there is none.
// Main thread only.
namespace OM {

// One slot of the layout: every property read anew from the slot. The slot is shared with the video controller's
// pool; read after the meeting, it reads as a slot without attendee.
class VideoSlot : public sciter::om::asset<VideoSlot> {
public:
    explicit VideoSlot(std::shared_ptr<Video::Slot> slot);
    ~VideoSlot() override;

    sciter::value type();
    int streamId();
    std::string primaryIdentifier();
    std::string secondaryIdentifier();
    bool isMuted();
    bool hasAudio();
    bool hasSpeakerControl();
    sciter::value attendee();
    sciter::value attendeeId();
    sciter::value avatar();
    bool isSelf();
    bool isVideoBroadcaster();
    // The presenter lock of the main slot: 0 none, 100 locked, between them a timed lock's progress.
    int locked();
    void onDoubleClick();
    void onLockClick();

    som_passport_t* asset_get_passport() const override;

private:
    // The meeting's record of the slot's attendee; null while the slot has none.
    std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> record() const;

    std::shared_ptr<Video::Slot> m_slot;
};

// `meeting.video`.
class MeetingVideo : public sciter::om::asset<MeetingVideo> {
public:
    sciter::value getState();
    void changeView(sciter::value config);
    void trackChangeView(sciter::value mode);
    void setSlotSize(unsigned minWidth, unsigned minHeight, unsigned maxWidth, unsigned maxHeight);
    sciter::value rewind(bool forward);
    sciter::value getSlotsLayout();
    sciter::value getSlotsLayout2();
    sciter::value dumpState();
    void restoreFromCompact();
    bool getSidebarClosed();
    bool setSidebarClosed(bool closed);

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
