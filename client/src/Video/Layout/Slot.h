#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rz {
class MeetingAttendeeReadonly;
}

namespace Video {

// How slots find the conference attendee of a session id, read through the SDK's attendee interface. The module's
// wiring points it at the attendee manager, whose records the pages reach through it; in libraries linked without
// the meeting session (tests, fuzz targets) a slot finds none. Main thread only.
using AttendeeLookup = std::function<std::shared_ptr<rz::MeetingAttendeeReadonly>(rz::types::SessionId)>;
void setAttendeeLookup(AttendeeLookup lookup);

// One place of the meeting window's video layout, bound for its whole life to one render stream: the receive
// streams 0 to 24, the self view 256 or the screen share 300. Main thread only.
class Slot {
public:
    enum class Type : int32_t { Fake = 0, Avatar = 1, Video = 2, ScreenSharing = 3 };
    enum class LayoutRole : int32_t { None = 0, Main = 1, Preview = 2, Grid = 3 };

    static constexpr int kSelfViewStream = 256;
    static constexpr int kScreenShareStream = 300;
    static constexpr int kReceiveStreams = 25;

    explicit Slot(int streamId);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // An id the attendee manager does not know yet leaves the slot fake and is queued until the attendee joins.
    void setAttendee(rz::types::SessionId id);
    void clearAttendee();
    void applyAttendeeJoined();
    void applyAttendeeChanged();
    void setBlackScreen(bool black);

    void setLayoutRole(LayoutRole role);
    LayoutRole getLayoutRole() const;
    bool isInLayout() const;

    // The caption lines.
    std::string getPrimaryIdentifier() const;
    std::string getSecondaryIdentifier() const;

    // All false or empty while the attendee is unknown.
    bool isMuted() const;
    bool hasAudio() const;
    bool hasSpeakerControl() const;
    bool isSelf() const;
    bool isVideoBroadcaster() const;

    Type type = Type::Fake;
    rz::types::SessionId attendeeId;
    const int streamId;
    std::shared_ptr<rz::MeetingAttendeeReadonly> attendee;
    LayoutRole layoutRole = LayoutRole::None;
    bool blackScreen = false;

private:
    void updateType();
};

// One entry of a computed layout: the stream (-1 for none) and the attendee it shows (0 for none).
struct SlotInfo {
    int streamId = -1;
    rz::types::SessionId attendeeId;

    bool operator==(const SlotInfo&) const = default;
};

}  // namespace Video
