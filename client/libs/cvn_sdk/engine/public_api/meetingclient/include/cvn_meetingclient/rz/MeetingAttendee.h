#pragma once

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/weak_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace rz {

class MeetingClient;

namespace types {
// When an attendee's speaker level was last stored; the default value is "not set".
using SpeakerTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;
}  // namespace types

// The monotonic clock that stamps speaker levels and ages speaker states. Tests install their own; a wall clock
// stepping backwards would make every speaker idle at once.
class SpeakerClock {
public:
    using Source = std::function<types::SpeakerTime()>;
    static types::SpeakerTime now();
    // An empty source restores the steady clock. Not to be called while attendees are being updated.
    static void setForTesting(Source source);
};

// Player names of the conference, told apart by origin "Private-ASD".
inline constexpr const char PRESENTATION_BROADCASTER[] = "PrPlayer";
inline constexpr const char RECORDING_BROADCASTER[] = "RecPlayer";
inline constexpr const char VIDEO_BROADCASTER[] = "Movie Broadcaster";
inline constexpr const char RT_MODERATOR_CONSOLE[] = "Moderator-Console";

// Every read of an attendee: a leg's record, a bundle, a public object or a snapshot. Any thread.
class MeetingAttendeeReadonly {
public:
    virtual bool hasCustomizedName() const = 0;
    virtual bool isAlive() const = 0;
    virtual bool isLocalAttendee() const = 0;
    virtual types::SessionId getId() const = 0;
    virtual types::AudioKey getAudioKey() const = 0;
    virtual std::string getDisplayName() const = 0;
    virtual std::string getName() const = 0;
    virtual std::string getPhoneNumber() const = 0;
    virtual std::string getCalledNumber() const = 0;
    virtual uint32_t getMediaFlags() const = 0;
    virtual types::CallRole getRole() const = 0;
    // Co-host (129) or panelist (130) for a moderator whose tags carry bit 2 or 4; the role otherwise.
    virtual types::CallRole getExtraRole() const = 0;
    virtual types::CallTags getTags() const = 0;
    virtual types::CallOrigin getOrigin() const = 0;
    virtual uint32_t getCreateTime() const = 0;
    virtual bool hasVideoEnabled() const = 0;
    virtual bool isVideoAllowed() const = 0;
    virtual bool isMuted() const = 0;
    virtual bool hasMuteActual() const = 0;
    virtual bool hasMuteStrict() const = 0;
    virtual types::MutePolicy hasMuteSelf() const = 0;
    virtual types::MutePolicy hasMuteModerator() const = 0;
    virtual types::MutePolicy hasMuteQA() const = 0;
    virtual bool hasHold() const = 0;
    virtual bool hasHoldSelf() const = 0;
    virtual bool hasHoldModerator() const = 0;
    // -1 the main conference, 0 and above a sub-conference.
    virtual int conferenceRoom() const = 0;
    // A room below -1 selects every attendee.
    virtual bool isInRoom(int room) const = 0;
    virtual bool hasQARequest() const = 0;
    virtual bool hasQATalk() const = 0;
    virtual std::string getPrimaryIdentifier() const = 0;
    virtual std::string getSecondaryIdentifier() const = 0;
    virtual uint32_t getSpeakerLevel() const = 0;
    virtual bool isIdle() const = 0;
    virtual bool isPassive() const = 0;
    virtual bool isActive() const = 0;
    virtual ActiveSpeakerState getActiveSpeakerState() const = 0;
    virtual types::SpeakerTime getActiveSpeakerUpdateTime() const = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasScreenSharing() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool isScreenSharingPresenter() const = 0;
    virtual bool isVideoPresenter() const = 0;
    // A telephone leg that can join the legs of its participant.
    virtual bool hasBundling() const = 0;
    virtual uint64_t subscriptionID() const = 0;
    virtual bool isBroadcaster() const = 0;
    virtual types::BroadcasterType getBroadcasterType() const = 0;
    virtual bool isModeratorConsole() const = 0;
    virtual types::ReactionType reactionEmoji() const = 0;
    virtual bool hasReaction() const = 0;
    virtual bool isInLobby() const = 0;

    virtual ~MeetingAttendeeReadonly();
};

// The attendee's actions: each sends its in-call command (or commands) and changes nothing locally, except
// setActiveSpeakerState. The conference's later notifications tell the outcome.
class MeetingAttendeePublic : public MeetingAttendeeReadonly {
public:
    virtual uint32_t bundleSize() const = 0;
    virtual bool isBundledWith(types::SessionId id) const = 0;
    virtual void drop() = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void muteWithPrompt(bool prompt) = 0;
    virtual void unmuteWithPrompt(bool prompt) = 0;
    virtual void hold() = 0;
    virtual void unhold() = 0;
    virtual void holdWithPrompt(bool prompt) = 0;
    virtual void unholdWithPrompt(bool prompt) = 0;
    virtual void promoteAsPresenter() = 0;
    virtual void promoteAsDirector() = 0;
    virtual void setCustomName(const std::string& name) = 0;
    virtual void setCallingNumber(const std::string& number) = 0;
    virtual void qaRequest(bool on) = 0;
    virtual void qaAllowTalk(bool on) = 0;
    virtual void reactWithEmoji(types::ReactionType reaction) = 0;
    virtual void requestRole(types::CallRole role) = 0;
    virtual void enterSubconference(int room) = 0;
    virtual void leaveSubconference() = 0;
    virtual void lobbyAdmit() = 0;
    virtual void lobbyReject() = 0;
    // Idle or passive also clears the speaker level. Changes the attendee only; any thread.
    virtual void setActiveSpeakerState(ActiveSpeakerState state) = 0;

    ~MeetingAttendeePublic() override;
};

// The writes of the store, the attendees controller and the media side (SDK io thread). A write that returns a
// value returns the field's previous value.
class IMeetingAttendeePrivate : public MeetingAttendeePublic {
public:
    virtual std::string setName(const std::string& name) = 0;
    virtual void setHold(bool hold) = 0;
    virtual uint32_t setMediaFlags(uint32_t flags) = 0;
    virtual void setQARequest(bool on) = 0;
    virtual void setQATalk(bool on) = 0;
    virtual std::string setPrimaryIdentifier(const std::string& identifier) = 0;
    virtual std::string setSecondaryIdentifier(const std::string& identifier) = 0;
    // Makes the attendee active, stamped now.
    virtual void setSpeakerLevel(uint32_t level) = 0;
    virtual types::AudioKey associateWithAudioKey(const types::AudioKey& key) = 0;
    virtual void setReactionEmoji(types::ReactionType reaction) = 0;
    virtual void setInLobby(bool inLobby) = 0;

    ~IMeetingAttendeePrivate() override;
};

// What the record and the bundle share: the meeting client for the actions and the alive flag.
class MeetingAttendeeBase : public IMeetingAttendeePrivate {
public:
    bool isAlive() const override { return m_alive.load(std::memory_order_acquire); }
    // The store clears it when it lets go of the record.
    void setAlive(bool alive) { m_alive.store(alive, std::memory_order_release); }
    void setMeetingClient(const boost::weak_ptr<MeetingClient>& client);
    boost::shared_ptr<MeetingClient> lockMeetingClient() const;

protected:
    MeetingAttendeeBase() = default;
    ~MeetingAttendeeBase() override;

    // The bundle lock; the record has a lock of its own.
    mutable Utils::SharedMutex m_baseMutex;
    mutable Utils::Mutex m_clientMutex;
    boost::weak_ptr<MeetingClient> m_pMeetingClient GUARDED_BY(m_clientMutex);
    std::atomic<bool> m_alive{false};
};

// One call leg of the conference. Every field sits under the record's own lock; getters take it shared, setters
// exclusively, for one field at a time.
class MeetingAttendee final : public MeetingAttendeeBase, public Printable {
public:
    // A blank record: none of the origins, room -1, not alive.
    MeetingAttendee();
    MeetingAttendee(types::SessionId id, const std::string& name, types::CallRole role, types::AudioKey audioKey,
                    types::CallOrigin origin, uint32_t mediaFlags, std::string phoneNumber, std::string calledNumber,
                    uint32_t createTime, bool muted, types::MutePolicy selfMute, types::MutePolicy moderatorMute,
                    types::MutePolicy qaMute, uint64_t subscriptionId);
    // Copies leave out the media hold types, the reaction and the speaker time; assignment keeps the target's.
    MeetingAttendee(const MeetingAttendee& other);
    MeetingAttendee(MeetingAttendee&& other) noexcept;
    MeetingAttendee& operator=(const MeetingAttendee& other);
    ~MeetingAttendee() override;

    bool hasCustomizedName() const override;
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

    // Strips one pair of enclosing quotes (both double or both single) and remembers that they were there.
    std::string setName(const std::string& name) override;
    void setHold(bool hold) override;
    uint32_t setMediaFlags(uint32_t flags) override;
    void setQARequest(bool on) override;
    void setQATalk(bool on) override;
    std::string setPrimaryIdentifier(const std::string& identifier) override;
    std::string setSecondaryIdentifier(const std::string& identifier) override;
    void setSpeakerLevel(uint32_t level) override;
    types::AudioKey associateWithAudioKey(const types::AudioKey& key) override;
    void setReactionEmoji(types::ReactionType reaction) override;
    void setInLobby(bool inLobby) override;

    void setLocalAttendee(bool local);
    void setPhoneNumber(const std::string& number);
    void allowVideo(bool allowed);
    void setRole(types::CallRole role);
    void setTags(types::CallTags tags);
    void setConferenceRoom(int room);
    void mute(bool muted);
    void setSelfMute(types::MutePolicy policy);
    void setModerMute(types::MutePolicy policy);
    void setQAMute(types::MutePolicy policy);
    void setSelfHold(bool hold);
    void setModeratorHold(bool hold);
    void setAudioHold(types::MediaHoldType type);
    void setVideoHold(types::MediaHoldType type);
    void setScreenSharingHold(types::MediaHoldType type);

    // "[SDK] Attendee id=..; name=..; phone=..; role=..; muted=.." and a line end.
    std::ostream& printOn(std::ostream& out) const override;

private:
    struct Fields {
        bool local = false;
        types::SessionId id;
        types::AudioKey audioKey;
        uint32_t mediaFlags = 0;
        types::CallRole role = types::CallRole::None;
        types::CallTags tags = 0;
        types::CallOrigin origin = static_cast<types::CallOrigin>(-1);
        bool hold = false;
        bool holdSelf = false;
        bool holdModerator = false;
        bool videoEnabled = false;
        bool videoAllowed = false;
        int room = -1;
        std::string name;
        std::string phoneNumber;
        std::string calledNumber;
        bool muted = false;
        types::MutePolicy selfMute = types::MutePolicy::None;
        types::MutePolicy moderatorMute = types::MutePolicy::None;
        types::MutePolicy qaMute = types::MutePolicy::None;
        bool qaRequest = false;
        bool qaTalk = false;
        std::string primaryIdentifier;
        std::string secondaryIdentifier;
        uint32_t createTime = 0;
        bool quotedName = false;
        uint32_t speakerLevel = 0;
        types::SpeakerTime speakerTime{};
        ActiveSpeakerState speakerState = ActiveSpeakerState::Idle;
        types::MediaHoldType audioHold = types::MediaHoldType::None;
        types::MediaHoldType videoHold = types::MediaHoldType::None;
        types::MediaHoldType sharingHold = types::MediaHoldType::None;
        uint64_t subscriptionId = 0;
        types::ReactionType reaction = types::ReactionType::None;
        bool inLobby = false;
    };

    template <class F>
    auto read(F f) const {
        Utils::ReadLock lock(m_mutex);
        return f(m_x);
    }
    template <class F>
    auto write(F f) {
        Utils::WriteLock lock(m_mutex);
        return f(m_x);
    }
    // Copies what a copy carries: everything but the hold types, the reaction and the speaker time.
    static void copyCarried(Fields& to, const Fields& from);
    bool isSelf(const boost::shared_ptr<MeetingClient>& client) const;
    // The broadcaster type is fixed once, by the full constructor.
    void determineBroadcasterType();
    bool isPresentationBroadcaster() const;
    bool isRecordingBroadcaster() const;
    bool isVideoBroadcaster() const;

    mutable Utils::SharedMutex m_mutex;
    Fields m_x GUARDED_BY(m_mutex);
    std::atomic<types::BroadcasterType> m_broadcaster{types::BroadcasterType::None};
};

namespace meeting {

// A plain copy of everything readable from an attendee, taken at one moment; no lock, no link back.
class MeetingAttendeeData : public MeetingAttendeeReadonly {
public:
    MeetingAttendeeData() = default;
    explicit MeetingAttendeeData(const MeetingAttendeeReadonly& from);
    MeetingAttendeeData(const MeetingAttendeeData&) = default;
    MeetingAttendeeData& operator=(const MeetingAttendeeData&) = default;
    ~MeetingAttendeeData() override;

    bool hasCustomizedName() const override { return customizedName; }
    bool isAlive() const override { return alive; }
    bool isLocalAttendee() const override { return localAttendee; }
    types::SessionId getId() const override { return sessionId; }
    types::AudioKey getAudioKey() const override { return audioKey; }
    std::string getDisplayName() const override { return displayName; }
    std::string getName() const override { return name; }
    std::string getPhoneNumber() const override { return phoneNumber; }
    std::string getCalledNumber() const override { return calledNumber; }
    uint32_t getMediaFlags() const override { return mediaFlags; }
    types::CallRole getRole() const override { return role; }
    types::CallRole getExtraRole() const override { return extraRole; }
    types::CallTags getTags() const override { return tags; }
    types::CallOrigin getOrigin() const override { return origin; }
    uint32_t getCreateTime() const override { return createTime; }
    bool hasVideoEnabled() const override { return videoEnabled; }
    bool isVideoAllowed() const override { return videoAllowed; }
    bool isMuted() const override { return muted; }
    bool hasMuteActual() const override { return muted; }
    bool hasMuteStrict() const override { return strictMute; }
    types::MutePolicy hasMuteSelf() const override { return selfMute; }
    types::MutePolicy hasMuteModerator() const override { return moderatorMute; }
    types::MutePolicy hasMuteQA() const override { return qaMute; }
    bool hasHold() const override { return hold; }
    bool hasHoldSelf() const override { return holdSelf; }
    bool hasHoldModerator() const override { return holdModerator; }
    int conferenceRoom() const override { return room; }
    bool isInRoom(int r) const override { return r < -1 || r == room; }
    bool hasQARequest() const override { return qaRequest; }
    bool hasQATalk() const override { return qaTalk; }
    std::string getPrimaryIdentifier() const override { return primaryIdentifier; }
    std::string getSecondaryIdentifier() const override { return secondaryIdentifier; }
    uint32_t getSpeakerLevel() const override { return speakerLevel; }
    bool isIdle() const override { return speakerState == ActiveSpeakerState::Idle; }
    bool isPassive() const override { return speakerState == ActiveSpeakerState::Passive; }
    bool isActive() const override { return speakerState == ActiveSpeakerState::Active; }
    ActiveSpeakerState getActiveSpeakerState() const override { return speakerState; }
    types::SpeakerTime getActiveSpeakerUpdateTime() const override { return speakerTime; }
    bool hasAudio() const override { return (mediaFlags & types::MEDIA_AUDIO) != 0; }
    bool hasScreenSharing() const override { return (mediaFlags & types::MEDIA_SCREEN_SHARING) != 0; }
    bool hasVideo() const override { return (mediaFlags & types::MEDIA_VIDEO) != 0; }
    bool isScreenSharingPresenter() const override { return (mediaFlags & types::MEDIA_SCREEN_SHARING_PRESENTER) != 0; }
    bool isVideoPresenter() const override { return (mediaFlags & types::MEDIA_VIDEO_PRESENTER) != 0; }
    bool hasBundling() const override { return bundling; }
    uint64_t subscriptionID() const override { return subscriptionId; }
    bool isBroadcaster() const override { return broadcasterType != types::BroadcasterType::None; }
    types::BroadcasterType getBroadcasterType() const override { return broadcasterType; }
    bool isModeratorConsole() const override { return moderatorConsole; }
    types::ReactionType reactionEmoji() const override { return reaction; }
    bool hasReaction() const override { return reaction != types::ReactionType::None; }
    bool isInLobby() const override { return inLobby; }

    bool alive = false;
    bool localAttendee = false;
    types::SessionId sessionId;
    types::AudioKey audioKey;
    uint32_t mediaFlags = 0;
    types::CallRole role = types::CallRole::None;
    types::CallRole extraRole = types::CallRole::None;
    types::CallTags tags = 0;
    types::CallOrigin origin = static_cast<types::CallOrigin>(-1);
    bool hold = false;
    bool holdSelf = false;
    bool holdModerator = false;
    bool videoEnabled = false;
    bool videoAllowed = false;
    int room = -1;
    std::string name;
    std::string displayName;
    std::string phoneNumber;
    std::string calledNumber;
    uint32_t speakerLevel = 0;
    bool muted = false;
    bool strictMute = false;
    types::MutePolicy selfMute = types::MutePolicy::None;
    types::MutePolicy moderatorMute = types::MutePolicy::None;
    types::MutePolicy qaMute = types::MutePolicy::None;
    bool qaRequest = false;
    bool qaTalk = false;
    std::string primaryIdentifier;
    std::string secondaryIdentifier;
    uint32_t createTime = 0;
    ActiveSpeakerState speakerState = ActiveSpeakerState::Idle;
    types::SpeakerTime speakerTime{};
    bool bundling = false;
    uint64_t subscriptionId = 0;
    types::ReactionType reaction = types::ReactionType::None;
    types::BroadcasterType broadcasterType = types::BroadcasterType::None;
    bool moderatorConsole = false;
    bool inLobby = false;
    bool customizedName = false;
};

}  // namespace meeting
}  // namespace rz
