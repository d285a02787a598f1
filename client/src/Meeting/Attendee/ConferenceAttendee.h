#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Meeting::Attendee {

// One attendee of the conference as the application keeps it. Main thread only.
class ConferenceAttendee {
public:
    // What the session's attendee feature reports of the attendee's line, question and room.
    struct Flags {
        bool muteActual = false;
        bool muteSelf = false;
        // A mute the attendee cannot lift.
        bool muteStrict = false;
        bool qaTalk = false;
        bool qaRequest = false;
        // -1 in the main room.
        int32_t room = -1;
        uint32_t mediaFlags = 0;
        // Bit 128: the role's extra grade (co-host, panelist).
        uint32_t extraRole = 0;
    };

    explicit ConferenceAttendee(rz::types::SessionId id, std::string name = {}) : m_id(id), m_name(std::move(name)) {}

    rz::types::SessionId getId() const { return m_id; }
    const std::string& getPrimaryIdentifier() const { return m_name; }

    bool hasMuteActual() const { return m_flags.muteActual; }
    bool hasMuteSelf() const { return m_flags.muteSelf; }
    bool hasMuteStrict() const { return m_flags.muteStrict; }
    bool hasQATalk() const { return m_flags.qaTalk; }
    bool hasQARequest() const { return m_flags.qaRequest; }
    int32_t conferenceRoom() const { return m_flags.room; }
    // Bits: 1 audio, 2 screen sharing, 4 video, 8 screen-sharing presenter, 0x10 video presenter.
    uint32_t getMediaFlags() const { return m_flags.mediaFlags; }
    bool isScreenSharingPresenter() const { return (m_flags.mediaFlags & 0x08) != 0; }
    uint32_t getExtraRole() const { return m_flags.extraRole; }

    const Flags& flags() const { return m_flags; }
    // The manager's writer; also the tests' way in for what the session does not report yet.
    void setFlags(const Flags& flags) { m_flags = flags; }

private:
    rz::types::SessionId m_id;
    std::string m_name;
    Flags m_flags;
};

}  // namespace Meeting::Attendee
