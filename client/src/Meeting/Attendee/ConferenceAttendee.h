#pragma once

#include "Meeting/Attendee/AbstractAttendee.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace RemoteFile {
struct AvatarFile;
}

namespace Meeting::Attendee {

// The requests the local user can make about one attendee; each returns at once, and its outcome comes back as an
// SDK notification.
class ConferenceAttendeeActions {
public:
    virtual void actionToggleMute() = 0;
    virtual void actionToggleHold() = 0;
    virtual void actionToggleLock() = 0;
    virtual void actionMakePresenter() = 0;
    virtual void actionAllowControl() = 0;
    virtual void actionRequestControl() = 0;
    virtual void actionStopControl() = 0;
    virtual void actionSetRole(rz::types::CallRole role) = 0;
    virtual void actionSetSubconference(int room) = 0;
    virtual void actionLobbyAdmit() = 0;
    virtual void actionLobbyReject() = 0;
    virtual void actionQAAllowTalk(bool on) = 0;
    virtual void actionQARequest(bool on) = 0;
    virtual void actionSetCustomName(const std::string& name) = 0;
    virtual void actionSetCallingNumber(const std::string& number) = 0;

protected:
    ~ConferenceAttendeeActions() = default;
};

// Gives a conference attendee its row identifier next to the snapshot's session-id reader of the same name.
class ConferenceAttendeeRow : public AbstractAttendee {
public:
    ID getId() const final { return ID{ItemType::Conference, rowNumber()}; }

protected:
    virtual uint64_t rowNumber() const = 0;
};

// One attendee of the running meeting: a private copy of the SDK's record, kept current by the attendee manager's
// setters, with what the local user may do to it and the requests to do it. Main thread only; shared by the
// manager, the lists and the script objects.
class ConferenceAttendee : public ConferenceAttendeeRow,
                           public rz::meeting::MeetingAttendeeData,
                           public ConferenceAttendeeActions {
public:
    explicit ConferenceAttendee(const rz::MeetingAttendeeReadonly& from);
    ~ConferenceAttendee() override;
    ConferenceAttendee(const ConferenceAttendee&) = delete;
    ConferenceAttendee& operator=(const ConferenceAttendee&) = delete;

    // The row identifier; the session id is getSessionId (and getId through the read-only attendee interface).
    using ConferenceAttendeeRow::getId;
    rz::types::SessionId getSessionId() const { return sessionId; }

    bool isValidAttendee() const override { return true; }
    bool isVisibleAttendee() const override { return true; }
    // "Broadcaster" for a broadcaster.
    std::string getDisplayName() const override;
    std::string getPrimaryIdentifier() const override;
    std::string getSecondaryIdentifier() const override;
    Permissions getPermissions(const std::shared_ptr<ConferenceAttendee>& self) const override;
    void drop() override;
    void accept(AbstractAttendeeVisitor& visitor) override { visitor.visit(*this); }

    void actionToggleMute() override;
    void actionToggleHold() override;
    void actionToggleLock() override;
    void actionMakePresenter() override;
    void actionAllowControl() override;
    void actionRequestControl() override;
    void actionStopControl() override;
    void actionSetRole(rz::types::CallRole role) override;
    void actionSetSubconference(int room) override;
    void actionLobbyAdmit() override;
    void actionLobbyReject() override;
    void actionQAAllowTalk(bool on) override;
    void actionQARequest(bool on) override;
    void actionSetCustomName(const std::string& name) override;
    void actionSetCallingNumber(const std::string& number) override;

    // Whether this attendee's microphone is not the local user's to change: for a host only an attendee's own
    // mute; for anyone else every other attendee, and their own line while under a strict mute.
    bool hasMuteStrict() const override;

    // The SDK's public object of this session id; null without an active session or when it has gone.
    boost::shared_ptr<rz::MeetingAttendeePublic> getSDKAttendee() const;

    bool isSelf() const { return localAttendee; }
    void setSelf() { localAttendee = true; }
    bool isProposed() const { return m_proposed; }
    void setProposed(bool on) { m_proposed = on; }
    bool isDirector() const { return m_director; }
    void setDirector(bool on) { m_director = on; }
    // False while the program has no video stage.
    bool isLocked() const;
    bool ableToChat() const;
    // Whether the local user may share a screen now.
    static bool isEligibleForSharing();
    // A user's picture once it is on disk, else the stock picture for the attendee's kind of line.
    std::shared_ptr<RemoteFile::AvatarFile> getUserAvatar() const;
    bool showHeartBadge() const;

    // The attendee manager's writers, one per kind of SDK notification; none raises anything.
    void setAudioKey(rz::types::AudioKey key) { audioKey = key; }
    void setMediaFlags(uint32_t flags) { mediaFlags = flags; }
    void setMuteStrict(bool on) { strictMute = on; }
    void setMute(rz::types::MutePolicy self, rz::types::MutePolicy moderator, rz::types::MutePolicy qa, bool isMuted);
    void setHold(bool self, bool moderator, bool onHold);
    // Also takes the extra role from the SDK's record while it has one.
    void setCallRole(rz::types::CallRole callRole);
    void setRoom(int r) { room = r; }
    void setQATalk(bool on) { qaTalk = on; }
    void setQARequest(bool on) { qaRequest = on; }
    void setReaction(rz::types::ReactionType r) { reaction = r; }
    void setInLobby(bool on) { inLobby = on; }
    void setHasCustomName(bool on) { customizedName = on; }
    void setName(const std::string& text) { name = text; }
    void setPhoneNumber(const std::string& text) { phoneNumber = text; }
    void setPrimaryIdentifier(const std::string& text) { primaryIdentifier = text; }
    void setSecondaryIdentifier(const std::string& text) { secondaryIdentifier = text; }
    void setBundle(bool bundled, const std::string& number);

protected:
    uint64_t rowNumber() const override { return sessionId.value(); }

private:
    // The SDK's object, or null after the "Missing SDK attendee" warning.
    boost::shared_ptr<rz::MeetingAttendeePublic> sdkOrWarn() const;

    bool m_proposed = false;
    bool m_director = false;
};

}  // namespace Meeting::Attendee
