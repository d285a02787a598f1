#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace rz {

// A container of attendee legs.
class IAttendeeContainer {
public:
    virtual ~IAttendeeContainer();
    virtual void addAttendee(const boost::shared_ptr<IMeetingAttendeePrivate>& leg) = 0;
    virtual void removeAttendee(types::SessionId id) = 0;
    virtual std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> getAttendees() const = 0;
    // True with exactly one leg.
    virtual bool isEmpty() const = 0;
};

// The legs of one participant (computer audio and telephone) that share an audio key, shown and commanded as one
// attendee: reads come from the main leg, the audio leg or all legs merged; actions go to the main leg, the audio
// leg or every leg. The bundle lock guards the leg list and the main leg; every leg guards its own values. Reads
// from any thread; changes on the SDK io thread.
class BundledAttendee final : public MeetingAttendeeBase, public IAttendeeContainer {
public:
    BundledAttendee();
    ~BundledAttendee() override;

    // Aligns the joining leg's mute state with the bundle's, then applies the main-leg rule: a "Private" leg or
    // the first leg becomes main.
    void addAttendee(const boost::shared_ptr<IMeetingAttendeePrivate>& leg) override;
    void removeAttendee(types::SessionId id) override;
    std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> getAttendees() const override;
    bool isEmpty() const override;

    bool isValid() const;
    // The main leg, or a blank record that keeps nothing written to it.
    boost::shared_ptr<IMeetingAttendeePrivate> getMainAttendee() const;
    // The only leg, else the first leg with audio; null when none.
    boost::shared_ptr<IMeetingAttendeePrivate> getAudioCallAttendee() const;
    void resetMainAttendee();
    bool hasMuteActualUnsafe() const;
    bool hasMuteStrictUnsafe() const;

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

private:
    using Legs = std::vector<boost::shared_ptr<IMeetingAttendeePrivate>>;

    // The forms below expect the bundle lock held by the caller.
    boost::shared_ptr<IMeetingAttendeePrivate> mainUnsafe() const REQUIRES_SHARED(m_baseMutex);
    boost::shared_ptr<IMeetingAttendeePrivate> audioUnsafe() const REQUIRES_SHARED(m_baseMutex);
    void resetMainUnsafe() REQUIRES(m_baseMutex);
    enum class MuteKind { Mute, MuteWithPrompt, Unmute, UnmuteWithPrompt };
    void muteLegsUnsafe(const boost::shared_ptr<MeetingClient>& client, MuteKind kind, bool prompt) const
        REQUIRES_SHARED(m_baseMutex);
    void muteLegs(MuteKind kind, bool prompt) const;
    bool anyLeg(bool (MeetingAttendeeReadonly::*read)() const) const;
    template <class F>
    void eachLeg(F f) const;

    Legs m_legs GUARDED_BY(m_baseMutex);
    boost::shared_ptr<IMeetingAttendeePrivate> m_main GUARDED_BY(m_baseMutex);
};

}  // namespace rz
