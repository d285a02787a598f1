#pragma once

#include "cvn_meetingclient/rz/NotificationHandler.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rz {

class ConferenceDescriptor;
class GroupDescriptor;
class MeetingAttendee;
class MeetingClient;
struct BridgeDetails;

// Media flag bits of the conference's media tokens.
inline constexpr unsigned RT_MEDIA_AUDIO = 1;
inline constexpr unsigned RT_MEDIA_SCREEN_SHARING = 2;
inline constexpr unsigned RT_MEDIA_VIDEO = 4;
inline constexpr unsigned RT_MEDIA_SCREEN_SHARING_PRESENTER = 8;
inline constexpr unsigned RT_MEDIA_VIDEO_PRESENTER = 16;

// The conference's own notifications: joins and drops, attendee and conference state, presenters, rooms, timers,
// lobby and chat. Each line updates the descriptors, the attendee store and the media controllers and tells the
// application's delegates, synchronously. SDK thread only; the table is fixed at construction.
class BasicHandler final : public NotificationHandler {
public:
    BasicHandler(boost::shared_ptr<MeetingClient> client, boost::shared_ptr<ConferenceDescriptor> conference,
                 boost::shared_ptr<GroupDescriptor> group, boost::shared_ptr<BridgeDetails> bridge);
    ~BasicHandler();

    // Field parsers; they read no state of the handler.
    unsigned getCallMediaFlags(const std::string& text, types::MediaHoldType* audioHold = nullptr,
                               types::MediaHoldType* videoHold = nullptr,
                               types::MediaHoldType* screenSharingHold = nullptr) const;
    types::CallOrigin getCallOrigin(const std::string& text) const;
    types::MutePolicy getMutePolicy(const std::string& text) const;
    types::CallRole getCallRole(const std::string& text) const;
    types::ChatId parseChatId(const Tokens& tokens) const;
    types::ChatMessageType getChatMessageType(const std::string& text) const;
    types::MediaHoldType getMediaHoldType(const std::string& text) const;
    types::ProposalParams parseBroadcastProposalParams(const std::string& text) const;
    types::DialoutState getDialoutState(const std::string& text) const;
    types::LobbyMode getLobbyMode(const std::string& text) const;
    // Hands each valid "name=value" item to the meeting client's attribute cache.
    void processConferenceAttributes(const std::vector<std::string>& items) const;

private:
    void populatingHandler();

    // Session id of token 1, 0 when it does not convert (logged).
    types::SessionId lenientSessionId(const Tokens& tokens) const;
    bool isOwn(types::SessionId id) const;
    // The stored attendee, or null after the "is not found" warning.
    boost::shared_ptr<MeetingAttendee> findAttendee(types::SessionId id) const;

    // Join, welcome, drop and termination.
    void handleNotifyJoin(const Tokens& tokens) const;
    void handleNotifyEndOfJoining(const Tokens& tokens) const;
    void handleNotifyEndOfWelcome(const Tokens& tokens) const;
    void handleNotifyDrop(const Tokens& tokens) const;
    void handleNotifyTermination(const Tokens& tokens) const;
    void handleNotifyConference(const Tokens& tokens) const;
    void handlePasswordRequired(const Tokens& tokens) const;
    void handleNotifyGUID(const Tokens& tokens) const;
    void handleNotifyPin(const Tokens& tokens) const;
    void handleNotifyChatId(const Tokens& tokens) const;

    // Attendee state.
    void handleNotifySetCustomName(const Tokens& tokens) const;
    void handleNotifySetCallingNumber(const Tokens& tokens) const;
    void handleNotifyAssociate(const Tokens& tokens) const;
    void handleNotifyQAStatus(const Tokens& tokens) const;
    void handleNotifyMute(const Tokens& tokens) const;
    void handleNotifyAttendee(const Tokens& tokens) const;
    void handleNotifyAttendeeLast(const Tokens& tokens) const;
    void handleNotifyDialout(const Tokens& tokens) const;
    void handleNotifyHold(const Tokens& tokens) const;
    void handleNotifySetMedia(const Tokens& tokens) const;
    void handleNotifySetRole(const Tokens& tokens) const;
    void handleNotifyTags(const Tokens& tokens) const;
    void handleNotifyTelEmoji(const Tokens& tokens) const;
    void handleNotifyMediaHold(const Tokens& tokens) const;
    void handleChatMessage(const Tokens& tokens) const;

    // Conference state.
    void handleNotifyLock(const Tokens& tokens) const;
    void handleNotifyRecording(const Tokens& tokens) const;
    void handleNotifyRecordingWarning(const Tokens& tokens) const;
    void handleNotifyRecordingFailure(const Tokens& tokens) const;
    void handleNotifyQAMode(const Tokens& tokens) const;
    void handleNotifyGroup(const Tokens& tokens) const;
    void handleNotifyAttributes(const Tokens& tokens) const;
    void handleNotifyConferenceAttributes(const Tokens& tokens) const;
    void handleNotifySetTimer(const Tokens& tokens) const;
    void handleNotifyExecTimer(const Tokens& tokens) const;
    void handleNotifyDeleteTimer(const Tokens& tokens) const;
    void handleNotifyLobbyMode(const Tokens& tokens) const;
    void handleNotifyLobbyAdmit(const Tokens& tokens) const;
    void handleNotifyLobbyReject(const Tokens& tokens) const;
    void handleNotifyAppData(const Tokens& tokens) const;
    void handleNotifyTimeLimit(const Tokens& tokens) const;
    void handleNotifyConferenceDrop(const Tokens& tokens) const;

    // Presenters, video proposals and breakout rooms.
    void handleNotifyBroadcastProposal(const Tokens& tokens) const;
    void handleNotifyBroadcastStart(const Tokens& tokens) const;
    void handleNotifyBroadcastUpdate(const Tokens& tokens) const;
    void handleNotifyBroadcastReject(const Tokens& tokens) const;
    void handleNotifyVideoProposal(const Tokens& tokens) const;
    void handleNotifyVideoReject(const Tokens& tokens) const;
    void handleNotifySubConferenceEnter(const Tokens& tokens) const;
    void handleNotifySubConferenceLeave(const Tokens& tokens) const;
    void handleNotifySubConferenceRooms(const Tokens& tokens) const;

    boost::shared_ptr<MeetingClient> m_pMeetingClient;
    boost::shared_ptr<ConferenceDescriptor> m_pConferenceDescriptor;
    boost::shared_ptr<GroupDescriptor> m_pGroupDescriptor;
    boost::shared_ptr<BridgeDetails> m_pBridgeDetails;
};

// Lenient number conversion of one token: false (logged) when it does not convert; the text form always succeeds.
template <class T>
bool parseToken(const std::string& token, T* out);
template <>
bool parseToken<uint32_t>(const std::string& token, uint32_t* out);
template <>
bool parseToken<std::string>(const std::string& token, std::string* out);

}  // namespace rz
