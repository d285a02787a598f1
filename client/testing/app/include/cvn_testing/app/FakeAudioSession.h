/*
 * Stands in for an audio session and the local attendee in it. Requests such as a VoIP start or a
 * mute go as text to a CallLog supplied by the test, while queries answer from public fields. The
 * session builds its attendee on the same log, so the requests of both end up together. No request
 * changes a field: after voipStart the call still reads as inactive until the test sets
 * callActive.
 */
#pragma once

#include "cvn_testing/app/CallLog.h"

#include "Meeting/Audio/AudioSession.h"

#include <memory>
#include <string>

namespace cvn::testing {

// The local user's attendee in the session: answers what the test sets and records the requests.
class FakeAudioSessionAttendee final : public Meeting::AudioSessionAttendee {
public:
    explicit FakeAudioSessionAttendee(CallLog& log) : m_log(log) {}
    bool hasBundling() const override { return bundling; }
    bool hasQARequest() const override { return qaRaised; }
    void qaRequest(bool raise) override { m_log.record(std::string("attendee.qaRequest ") + str(raise)); }
    void muteWithPrompt(bool prompt) override { m_log.record(std::string("attendee.mute ") + str(prompt)); }
    void unmuteWithPrompt(bool prompt) override { m_log.record(std::string("attendee.unmute ") + str(prompt)); }

    bool bundling = false;
    bool qaRaised = false;

private:
    static const char* str(bool b) { return b ? "true" : "false"; }
    // Held by reference: the log must outlive this attendee, including through shared pointers
    // that callers keep after the session is gone.
    CallLog& m_log;
};

// A recording session with its VoIP and attendee features; the outcomes are the test's to deliver.
class FakeAudioSession final : public Meeting::AudioSession {
public:
    // self is declared before m_log and therefore built first, so it takes the parameter rather
    // than the member.
    explicit FakeAudioSession(CallLog& log) : self(std::make_shared<FakeAudioSessionAttendee>(log)), m_log(log) {}
    bool isActive() override { return active; }
    bool isQAMode() override { return qaMode; }
    bool hasVoIP() override { return voip; }
    void voipStart() override { m_log.record("voip.start"); }
    void voipStop() override { m_log.record("voip.stop"); }
    bool isVoIPCallActive() override { return callActive; }
    void setSoftMuteMode(unsigned int mode) override { m_log.record("voip.setSoftMuteMode " + std::to_string(mode)); }
    std::shared_ptr<Meeting::AudioSessionAttendee> getAttendee(rz::types::SessionId id) override {
        // An id that differs from selfId yields a null pointer, which callers must check.
        return id == selfId ? self : nullptr;
    }

    bool active = true;
    bool qaMode = false;
    bool voip = true;
    bool callActive = false;
    rz::types::SessionId selfId;
    std::shared_ptr<FakeAudioSessionAttendee> self;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
