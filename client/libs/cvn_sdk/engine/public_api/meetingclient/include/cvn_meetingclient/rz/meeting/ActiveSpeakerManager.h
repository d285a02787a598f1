#pragma once

#include <cstdint>

namespace rz::meeting {

// Keeps the order of the meeting's speakers for the attendee views. Main thread.
class ActiveSpeakerManager {
public:
    virtual ~ActiveSpeakerManager() = default;
    // Seconds without a speaker-level report after which an attendee counts as idle.
    virtual uint64_t getIdleTime() const = 0;
    // Seconds after which an active attendee becomes passive.
    virtual uint64_t getPassiveTime() const = 0;
    virtual uint64_t speakersLimit() const = 0;
    virtual void setSpeakersLimit(uint64_t limit) = 0;
    // Forgets every tracked speaker; the session closed or the conference stopped.
    virtual void restart() = 0;
};

}  // namespace rz::meeting
