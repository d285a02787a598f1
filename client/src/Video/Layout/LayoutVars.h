#pragma once

#include <cstdint>

namespace Video::LayoutVars {

// The meeting facts that decide whether attendee video is restricted.
struct Restriction {
    bool attendeeVideoEnabled = true;
    bool host = false;
    bool qaMode = false;
    bool lectureMode = false;
    bool inRoom = false;

    // Hosts and breakout rooms see video even in a Q&A or lecture meeting; a policy that turns attendee video off
    // restricts everyone.
    bool isApplied() const {
        if (!attendeeVideoEnabled) return true;
        if (host || inRoom) return false;
        return qaMode || lectureMode;
    }

    // Bit 1 of the conference's video policy lets attendees send video.
    static bool attendeeVideoEnabledFromAttribute(uint32_t policy) { return (policy & 0x2u) != 0; }
};

}  // namespace Video::LayoutVars
