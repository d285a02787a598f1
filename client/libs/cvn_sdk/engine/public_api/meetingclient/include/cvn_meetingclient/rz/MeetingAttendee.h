#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace rz {

// What the meeting client reads of an attendee. Any thread.
class IMeetingAttendeePrivate {
public:
    virtual ~IMeetingAttendeePrivate();
    virtual types::SessionId getSessionId() const = 0;
    virtual std::string getName() const = 0;
    virtual types::CallRole getRole() const = 0;
    // Co-host (129) or panelist (130) for a moderator whose tags carry bit 2 or 4; otherwise 0.
    virtual unsigned getExtraRole() const = 0;
    // Bits: 1 audio, 2 screen sharing, 4 video.
    virtual unsigned getMediaFlags() const = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasScreenSharing() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool isVideoPresenter() const = 0;
};

// One attendee of the conference. Every field is read and written under the record's own lock, so the store may
// hand the same record to several threads; copies are snapshots.
class MeetingAttendee : public IMeetingAttendeePrivate {
public:
    enum MediaBits : unsigned { Audio = 1, ScreenSharing = 2, Video = 4 };

    MeetingAttendee() = default;
    MeetingAttendee(types::SessionId id, std::string name, types::CallRole role, types::AudioKey audioKey, int origin,
                    unsigned mediaFlags, std::string phoneNumber, std::string calledNumber, std::time_t created,
                    bool actuallyMuted, types::MutePolicy selfMute, types::MutePolicy moderatorMute,
                    types::MutePolicy qaMute, std::string userId);
    MeetingAttendee(const MeetingAttendee& other);
    MeetingAttendee& operator=(const MeetingAttendee& other);
    ~MeetingAttendee() override;

    types::SessionId getSessionId() const override;
    std::string getName() const override;
    types::CallRole getRole() const override;
    unsigned getExtraRole() const override;
    unsigned getMediaFlags() const override;
    bool hasAudio() const override;
    bool hasScreenSharing() const override;
    bool hasVideo() const override;
    bool isVideoPresenter() const override;

    types::AudioKey getAudioKey() const;
    int getOrigin() const;
    std::string getPhoneNumber() const;
    std::string getCalledNumber() const;
    std::string getCustomName() const;
    std::string getCallingNumber() const;
    std::string getUserId() const;
    std::time_t getCreationTime() const;
    types::CallTags getTags() const;
    types::ReactionType getReaction() const;
    int getRoom() const;
    bool isLocalAttendee() const;
    bool isActuallyMuted() const;
    types::MutePolicy getSelfMutePolicy() const;
    types::MutePolicy getModeratorMutePolicy() const;
    types::MutePolicy getQAMutePolicy() const;
    bool hasHold() const;
    bool hasSelfHold() const;
    bool hasModeratorHold() const;
    bool isInLobby() const;
    bool hasAudioHold() const;
    bool hasVideoHold() const;
    bool hasScreenSharingHold() const;
    bool isQARequest() const;
    bool isQATalk() const;
    bool isBroadcaster() const;
    bool isVideoAllowed() const;
    unsigned getSpeakerLevel() const;
    std::time_t getSpeakerLevelTime() const;

    void setLocalAttendee(bool local);
    void setName(const std::string& name);
    void setRole(types::CallRole role);
    void setAudioKey(types::AudioKey key);
    void setMediaFlags(unsigned flags);
    void setCustomName(const std::string& name);
    void setCallingNumber(const std::string& number);
    void setTags(types::CallTags tags);
    void setReaction(types::ReactionType reaction);
    void setRoom(int room);
    void setMuteState(bool actuallyMuted, types::MutePolicy self, types::MutePolicy moderator, types::MutePolicy qa);
    void setHold(bool hold);
    void setSelfHold(bool hold);
    void setModeratorHold(bool hold);
    void setInLobby(bool inLobby);
    void setAudioHold(bool hold);
    void setVideoHold(bool hold);
    void setScreenSharingHold(bool hold);
    void setQARequest(bool on);
    void setQATalk(bool on);
    void setBroadcaster(bool on);
    void setVideoPresenter(bool on);
    void setVideoAllowed(bool allowed);
    // Also stores the local time of the change; raises no notification.
    void setSpeakerLevel(unsigned level);

private:
    struct Fields {
        types::SessionId id;
        std::string name;
        types::CallRole role = types::CallRole::None;
        types::AudioKey audioKey = 0;
        int origin = 0;
        unsigned mediaFlags = 0;
        std::string phoneNumber;
        std::string calledNumber;
        std::string customName;
        std::string callingNumber;
        std::string userId;
        std::time_t created = 0;
        types::CallTags tags = 0;
        types::ReactionType reaction = types::ReactionType::None;
        int room = 0;
        bool local = false;
        bool actuallyMuted = false;
        types::MutePolicy selfMute = types::MutePolicy::None;
        types::MutePolicy moderatorMute = types::MutePolicy::None;
        types::MutePolicy qaMute = types::MutePolicy::None;
        bool hold = false;
        bool selfHold = false;
        bool moderatorHold = false;
        bool inLobby = false;
        bool audioHold = false;
        bool videoHold = false;
        bool screenSharingHold = false;
        bool qaRequest = false;
        bool qaTalk = false;
        bool broadcaster = false;
        bool videoPresenter = false;
        bool videoAllowed = true;
        unsigned speakerLevel = 0;
        std::time_t speakerLevelTime = 0;
    };

    template <class F>
    auto read(F f) const {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return f(m_x);
    }
    template <class F>
    void write(F f) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        f(m_x);
    }

    mutable std::shared_mutex m_mutex;
    Fields m_x;
};

}  // namespace rz
