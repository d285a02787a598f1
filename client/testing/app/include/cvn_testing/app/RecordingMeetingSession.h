/*
 * Plays a meeting session and its attendee, dial-out and broadcast features for tests, with no
 * connection behind them. Commands become lines in a call log owned by the test, while queries are
 * answered from public fields that the test fills. The session owns its three features and passes
 * its own log to the two that record, so one log shows the order of calls across all of them.
 * Commands do not move the state along: after a start, stop or close, the test changes the fields
 * that should differ.
 */
#pragma once

#include "cvn_meetingclient_testing/NullMeetingSession.h"
#include "cvn_testing/app/CallLog.h"

#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace cvn::testing {

// The session's attendee feature over a table of attendees' media flags. Main thread.
class TableAttendeeFeature final : public rz::meeting::MeetingAttendeeFeature {
public:
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void reactWithEmoji(rz::types::ReactionType) override {}
    void holdSelfAttendee(bool) override {}
    void unholdSelfAttendee(bool) override {}
    void setAttendeeCustomName(rz::types::SessionId, const std::string&, const std::string&) override {}
    uint32_t getAttendeeSpeakerLevel(rz::types::SessionId) const override { return 0; }
    rz::ActiveSpeakerState getAttendeeSpeakerState(rz::types::SessionId) const override {
        return rz::ActiveSpeakerState::Idle;
    }
    void setAttendeeSpeakerState(rz::types::SessionId, rz::ActiveSpeakerState) override {}
    // Builds a new record from the table on each call, so two calls for one id give separate
    // objects, and changing a returned one does not alter the table. An id that is not listed
    // gives null.
    boost::shared_ptr<rz::MeetingAttendeePublic> getAttendee(rz::types::SessionId id) const override {
        const auto found = mediaFlags.find(id.value());
        if (found == mediaFlags.end()) return {};
        return record(found->first, found->second);
    }
    // Answers from the same table, so the two lookups agree on which ids exist.
    boost::shared_ptr<rz::MeetingAttendeePublic> getBridgeAttendee(rz::types::SessionId id) const override {
        return getAttendee(id);
    }
    // Every listed attendee, in ascending session-id order.
    bool queryAttendees(const rz::types::AttendeeQueryParams&,
                        const boost::function<bool(const rz::MeetingAttendeeReadonly*)>& predicate) override {
        // The query parameters are ignored, so any filtering is left to the predicate, which ends
        // the walk by returning false. It must not erase the entry being visited from mediaFlags,
        // as that would invalidate the loop's iterator.
        for (const auto& [id, flags] : mediaFlags) {
            // Lives for one turn of the loop: the predicate may read through the pointer but must
            // not keep it.
            const rz::meeting::MeetingAttendeeData snapshot(*record(id, flags));
            if (!predicate(&snapshot)) break;
        }
        // True also for an empty table or a walk the predicate cut short, so the result does not
        // tell whether anyone was found.
        return true;
    }
    void announceActiveSpeaker(bool, bool) override {}
    rz::types::SessionId getActiveSpeakerAttendee() const override { return {}; }
    std::list<rz::types::SessionId> getActiveSpeakers(int) const override { return {}; }

    // Session id -> media flags; ids not listed have no attendee.
    std::map<uint32_t, unsigned> mediaFlags;

private:
    // A live participant on a computer line.
    static boost::shared_ptr<rz::MeetingAttendee> record(uint32_t id, unsigned flags) {
        using rz::types::MutePolicy;
        // The id serves as the audio key too: an entry {7, 1} becomes session id 7 with audio key
        // 7 and media flags 1. Names are left empty and no mute policy is set, so attendees differ
        // in their id and flags alone.
        return boost::make_shared<rz::MeetingAttendee>(
            rz::types::SessionId(id), std::string(), rz::types::CallRole::Speaker, rz::types::AudioKey(int32_t(id)),
            rz::types::CallOrigin::Private, flags, std::string(), std::string(), 0, false, MutePolicy::None,
            MutePolicy::None, MutePolicy::None, 0);
    }
};

// The session's dial-out feature: records each request as "dialout.request <number> <caller> <code> <name>".
class RecordingDialoutFeature final : public rz::meeting::DialoutFeature {
public:
    explicit RecordingDialoutFeature(CallLog& log) : m_log(log) {}
    // The feature does not lead back to its session; code under test has to hold the session
    // itself.
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void request(const std::string& number, const std::string& caller, const std::string& accessCode,
                 const std::string& name) override {
        // Empty arguments keep their separating spaces: number "100", name "Ann" and nothing
        // between give "dialout.request 100", three spaces, then "Ann". Expected lines in tests
        // must match that spacing.
        m_log.record("dialout.request " + number + " " + caller + " " + accessCode + " " + name);
    }
    void drop(rz::types::SessionId id) override { m_log.record("dialout.drop " + std::to_string(id.value())); }

private:
    CallLog& m_log;
};

// The session's broadcast feature: records each command ("broadcast.startPresentation <url> <id>", ...) and answers
// the queries from its fields.
class RecordingBroadcastFeature final : public rz::meeting::MeetingBroadcastFeature {
public:
    explicit RecordingBroadcastFeature(CallLog& log) : m_log(log) {}
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void startRecording(const std::string& url, bool withViziano, const std::string& password,
                        const std::string& id) override {
        // The flag is written as 1 or 0: url "u", true, password "p" and id "5" give
        // "broadcast.startRecording u 1 p 5".
        m_log.record("broadcast.startRecording " + url + " " + (withViziano ? "1" : "0") + " " + password + " " + id);
    }
    void playRecording() override { m_log.record("broadcast.playRecording"); }
    void pauseRecording() override { m_log.record("broadcast.pauseRecording"); }
    void seekRecording(unsigned position) override {
        m_log.record("broadcast.seekRecording " + std::to_string(position));
    }
    // Queries leave no line in the log, so code that polls them does not disturb the expected
    // sequence of commands.
    unsigned getRecordingDuration() override { return duration; }
    unsigned getRecordingProgress() override { return progress; }
    std::string getResourceAudioUrl() override { return {}; }
    std::string getResourceVizianoUrl() override { return {}; }
    void startPresentation(const std::string& url, const std::string& id) override {
        m_log.record("broadcast.startPresentation " + url + " " + id);
    }
    void showPresentationPage(const std::string& page) override {
        m_log.record("broadcast.showPresentationPage " + page);
    }
    std::string getPresentationUrl() override { return {}; }
    std::string getPresentationPageUrl() override { return pageUrl; }
    void stop() override { m_log.record("broadcast.stop"); }
    // Reports what the test last stored; startRecording, pauseRecording and stop leave it
    // unchanged.
    rz::types::BroadcasterState getState() override { return state; }
    rz::types::SessionId getOwnerId() override { return rz::types::SessionId(0); }

    unsigned duration = 0;
    unsigned progress = 0;
    std::string pageUrl;
    rz::types::BroadcasterState state = rz::types::BroadcasterState::Idle;

private:
    CallLog& m_log;
};

// A meeting session that records the calls that start and end it ("session.start", "session.close",
// "session.stopConference"), answers the running session's values from its fields and hands out the attendee and
// dial-out features above. It raises no notification: tests raise them on the meeting events. Main thread.
class RecordingMeetingSession final : public NullMeetingSession {
public:
    // The features take the parameter, not m_log: members are initialised in declaration order and
    // m_log comes last, so it is not yet bound when they are built. The log is held by reference
    // and must outlive the session.
    explicit RecordingMeetingSession(CallLog& log) : dialoutFeature(log), broadcastFeature(log), m_log(log) {}

    // Points into the session itself, as dialout() and broadcast() do, so the pointer is valid
    // only while the session lives and must not be deleted.
    rz::meeting::MeetingAttendeeFeature* attendees() override { return &attendeeFeature; }
    rz::meeting::DialoutFeature* dialout() override { return &dialoutFeature; }
    bool start(const rz::MeetingSessionParameters& p) override {
        // Goes through startCall, so either way of starting stores the parameters and logs one
        // "session.start"; the call id is dropped here.
        startCall(p);
        return true;
    }
    // Answers `callId`: the empty id unless a test numbers its calls.
    rz::types::CallId startCall(const rz::MeetingSessionParameters& p) override {
        // A second start overwrites these, while the log keeps a line for each start.
        parameters = p;
        m_log.record("session.start");
        return callId;
    }
    // The passwords are kept here, not in the call log, which is a log of its own.
    bool providePassword(const std::string& password) override {
        // Any password is accepted, and repeats are kept in the order given.
        providedPasswords.push_back(password);
        m_log.record("session.providePassword");
        return true;
    }
    bool close() override {
        // Leaves active as it was; a test whose code waits for the session to end sets it to
        // false.
        m_log.record("session.close");
        return true;
    }
    bool stopConference() override {
        m_log.record("session.stopConference");
        return true;
    }
    bool isActive() const override { return active; }
    uint32_t getConferenceId() const override { return conferenceId; }
    uint64_t getConferenceNumber() const override { return conferenceNumber; }
    rz::types::SessionId getClientId() const override { return rz::types::SessionId(clientId); }
    std::string getGUID() const override { return guid; }

    rz::meeting::MeetingBroadcastFeature* broadcast() override { return &broadcastFeature; }
    rz::meeting::MeetingVoIPFeature* voip() override { return voipFeature; }

    // True from construction, before any start; a test of an idle session clears it first.
    bool active = true;
    std::vector<std::string> providedPasswords;
    uint32_t clientId = 0;
    uint32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;
    std::string guid;
    // Stays the same over repeated starts unless the test changes it between them.
    rz::types::CallId callId = rz::types::EMPTY_CALL_ID;
    // The parameters of the last start.
    rz::MeetingSessionParameters parameters;
    TableAttendeeFeature attendeeFeature;
    RecordingDialoutFeature dialoutFeature;
    RecordingBroadcastFeature broadcastFeature;
    // Not owned; null: the session has no voice feature.
    rz::meeting::MeetingVoIPFeature* voipFeature = nullptr;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
