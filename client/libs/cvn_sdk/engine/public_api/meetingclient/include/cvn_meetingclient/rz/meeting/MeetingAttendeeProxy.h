#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>
#include <string>

namespace rz {
class MeetingClientSession;
}  // namespace rz

namespace rz::meeting {

class MeetingSessionProxy;

// The two kinds of public attendee object: one conference leg, or the participant as the user sees it (the
// bundle of its legs, or the leg itself when it has none).
struct Bridge {};
struct Bundle {};

// The public attendee object over one store object. Reads answer from the store object on the caller's thread;
// actions are carried to the SDK io context (posted, or dispatched for role, sub-conference and lobby) and refused
// with a warning once the attendee has left; setActiveSpeakerState runs on the caller's thread. Objects are pooled
// per variant by session id for the whole process, so repeated requests for a live attendee get the same object.
// Any thread.
template <class T>
class MeetingAttendeeProxy final : public MeetingAttendeePublic,
                                   public boost::enable_shared_from_this<MeetingAttendeeProxy<T>> {
public:
    using Ptr = boost::shared_ptr<MeetingAttendeeProxy<T>>;

    // The pooled object for that attendee of the session; id 0 asks for the local attendee. Null when the store
    // has no such attendee (logged) or the session is gone and nothing is pooled.
    static Ptr create(MeetingSessionProxy* session, types::SessionId id);
    // Empties the pool; objects still held keep working.
    static void reset_pool();

    MeetingAttendeeProxy(boost::shared_ptr<MeetingAttendeePublic> record,
                         boost::weak_ptr<MeetingClientSession> session);
    ~MeetingAttendeeProxy() override;

    bool hasCustomizedName() const override;
    bool isAlive() const override;
    bool isLocalAttendee() const override;
    types::SessionId getId() const override;
    types::AudioKey getAudioKey() const override;
    std::string getDisplayName() const override;
    std::string getName() const override;
    std::string getPhoneNumber() const override;
    std::string getCalledNumber() const override;
    uint32_t getMediaFlags() const override;
    types::CallRole getRole() const override;
    types::CallRole getExtraRole() const override;
    types::CallTags getTags() const override;
    types::CallOrigin getOrigin() const override;
    uint32_t getCreateTime() const override;
    bool hasVideoEnabled() const override;
    bool isVideoAllowed() const override;
    bool isMuted() const override;
    bool hasMuteActual() const override;
    bool hasMuteStrict() const override;
    types::MutePolicy hasMuteSelf() const override;
    types::MutePolicy hasMuteModerator() const override;
    types::MutePolicy hasMuteQA() const override;
    bool hasHold() const override;
    bool hasHoldSelf() const override;
    bool hasHoldModerator() const override;
    int conferenceRoom() const override;
    bool isInRoom(int room) const override;
    bool hasQARequest() const override;
    bool hasQATalk() const override;
    std::string getPrimaryIdentifier() const override;
    std::string getSecondaryIdentifier() const override;
    uint32_t getSpeakerLevel() const override;
    bool isIdle() const override;
    bool isPassive() const override;
    bool isActive() const override;
    ActiveSpeakerState getActiveSpeakerState() const override;
    types::SpeakerTime getActiveSpeakerUpdateTime() const override;
    bool hasAudio() const override;
    bool hasScreenSharing() const override;
    bool hasVideo() const override;
    bool isScreenSharingPresenter() const override;
    bool isVideoPresenter() const override;
    bool hasBundling() const override;
    uint64_t subscriptionID() const override;
    bool isBroadcaster() const override;
    types::BroadcasterType getBroadcasterType() const override;
    bool isModeratorConsole() const override;
    types::ReactionType reactionEmoji() const override;
    bool hasReaction() const override;
    bool isInLobby() const override;

    uint32_t bundleSize() const override;
    bool isBundledWith(types::SessionId id) const override;
    void drop() override;
    void mute() override;
    void unmute() override;
    void muteWithPrompt(bool prompt) override;
    void unmuteWithPrompt(bool prompt) override;
    void hold() override;
    void unhold() override;
    void holdWithPrompt(bool prompt) override;
    void unholdWithPrompt(bool prompt) override;
    void promoteAsPresenter() override;
    void promoteAsDirector() override;
    void setCustomName(const std::string& name) override;
    void setCallingNumber(const std::string& number) override;
    void qaRequest(bool on) override;
    void qaAllowTalk(bool on) override;
    void reactWithEmoji(types::ReactionType reaction) override;
    void requestRole(types::CallRole role) override;
    void enterSubconference(int room) override;
    void leaveSubconference() override;
    void lobbyAdmit() override;
    void lobbyReject() override;
    void setActiveSpeakerState(ActiveSpeakerState state) override;

    class Factory {
    public:
        static Ptr get_fly(types::SessionId id, MeetingSessionProxy* session);
        static void clean();

    private:
        static Utils::SharedMutex access;
        static std::map<types::SessionId, Ptr> s_pool GUARDED_BY(access);
    };

private:
    // False, with the not-alive warning, once the attendee has left.
    bool checkAlive(const char* operation) const;
    // Queues (or, dispatched, runs at once on the SDK io thread) `call` with a reference to this object.
    template <class Call>
    void carry(const char* operation, bool dispatched, Call call);

    const boost::shared_ptr<MeetingAttendeePublic> m_record;
    const boost::weak_ptr<MeetingClientSession> m_session;
};

using BridgeAttendee = MeetingAttendeeProxy<Bridge>;
using BundleAttendee = MeetingAttendeeProxy<Bundle>;

}  // namespace rz::meeting
