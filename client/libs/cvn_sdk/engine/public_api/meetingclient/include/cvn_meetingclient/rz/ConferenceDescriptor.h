#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <shared_mutex>

namespace rz {

// A "NOTIFY-CONFERENCE" line as read.
struct ConferenceState {
    uint32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;
    bool locked = false;
    bool recording = false;
    bool qa = false;
    uint32_t creationDateTime = 0;
};

// The facts of the call's conference. Written on the SDK thread, read from any thread: every reader takes the
// shared lock and every writer the exclusive one, so an update is seen whole or not at all.
class ConferenceDescriptor {
public:
    ConferenceDescriptor() = default;
    virtual ~ConferenceDescriptor();
    ConferenceDescriptor(const ConferenceDescriptor&) = delete;
    ConferenceDescriptor& operator=(const ConferenceDescriptor&) = delete;

    // Any thread.
    uint32_t getConferenceId() const;
    uint64_t getConferenceNumber() const;
    bool isLocked() const;
    bool isRecording() const;
    bool isQA() const;
    uint32_t getCreationDateTime() const;
    // All six fields under one lock, for readers that need them together.
    ConferenceState snapshot() const;

    // SDK thread.
    void setLocked(bool locked);
    void setRecording(bool recording);
    void setQA(bool qa);
    void updateConference(const ConferenceState& state);

private:
    uint32_t m_conferenceId GUARDED_BY(m_lock) = 0;
    uint64_t m_conferenceNumber GUARDED_BY(m_lock) = 0;
    bool m_locked GUARDED_BY(m_lock) = false;
    bool m_recording GUARDED_BY(m_lock) = false;
    bool m_qa GUARDED_BY(m_lock) = false;
    uint32_t m_creationDateTime GUARDED_BY(m_lock) = 0;
    mutable Utils::SharedMutex m_lock;
};

}  // namespace rz
