#pragma once

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"

#include <functional>
#include <list>
#include <optional>

namespace Meeting {

// Whether a meeting was meaningful: someone besides the local user took part and some attendee used media. Follows
// the attendee notifications only until both are known. Owned by the conference; main thread only.
class ConferenceStat : private rz::BundledAttendeeNotificationsNullDelegate {
public:
    // The media flags of an attendee of the active session; none without an active session or without that
    // attendee. The conference answers it from the session's attendee feature.
    using MediaFlagsSource = std::function<std::optional<unsigned>(const rz::types::SessionId&)>;

    // The attendees known when the session started, the local one included. An empty source stands for a
    // session that is not active.
    explicit ConferenceStat(const std::list<rz::types::SessionId>& known, MediaFlagsSource mediaFlags = {});
    ~ConferenceStat() override;
    ConferenceStat(const ConferenceStat&) = delete;
    ConferenceStat& operator=(const ConferenceStat&) = delete;

    void checkAttendeesMedia(const std::list<rz::types::SessionId>& ids);
    // Stops following the attendee notifications; harmless when not following.
    void unsubsribe();

    // Both only ever turn from false to true.
    bool othersJoined = false;
    bool mediaUsed = false;

private:
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) override;

    MediaFlagsSource m_mediaFlags;
    bool m_registered = false;
};

}  // namespace Meeting
