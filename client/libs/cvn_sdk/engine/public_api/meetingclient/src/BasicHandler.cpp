/*
 * Connects notification keywords to handler methods and supplies the parsers that turn their text
 * tokens into typed values. Construction stores the shared client, conference, group and bridge
 * objects and then binds each keyword of a static table to a member function of this instance. The
 * parsers build on the splitting, trimming and number helpers at the top, and answer unknown words
 * with a fallback value instead of an error. Conference attributes take a path of their own: they
 * are cut into name and value, converted, and handed to the client's cache.
 */
#include "BasicHandler.h"

#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include "cvn_common/Log/Logger.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/lexical_cast.hpp>

#include <map>
#include <utility>

namespace rz {

namespace {

// The six characters that the C locale treats as white space, used as the set to strip from
// attribute names and values.
constexpr const char kWhiteSpace[] = "\t\n\v\f\r ";

}  // namespace

// Cuts text at separator, dropping empty pieces unless keepEmpty is set: "a,,b" gives "a" and "b",
// or "a", "" and "b" with keepEmpty. With all set to false only the first separator counts, so
// "k=v=w" gives "k" and "v=w".
std::vector<std::string> splitText(const std::string& text, char separator, bool keepEmpty, bool all) {
    std::vector<std::string> pieces;
    const auto keep = [&pieces, keepEmpty](std::string piece) {
        if (keepEmpty || !piece.empty()) pieces.push_back(std::move(piece));
    };
    // A trailing separator or an empty text adds no piece, even when empty pieces are kept.
    size_t start = 0;
    while (start < text.size()) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            keep(text.substr(start));
            break;
        }
        keep(text.substr(start, at - start));
        start = at + 1;
        if (!all) {
            // start may equal text.size() here, when the separator was the last character; substr
            // accepts that position and returns an empty string.
            keep(text.substr(start));
            break;
        }
    }
    return pieces;
}

// Strips the given characters from both ends and leaves those inside alone, so " a b " becomes "a
// b". characters is a null-terminated set, not a prefix.
std::string trimText(const std::string& text, const char* characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) return {};
    // Needs no check for npos: a character outside the set was found above, so the backward search
    // finds one too.
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// The whole token has to be a number: "5x", " 5" and an empty token fail. On failure the result is
// false and *out keeps its old value. A null out is accepted and turns the call into a mere check.
template <>
bool parseToken<uint32_t>(const std::string& token, uint32_t* out) {
    try {
        const uint32_t value = boost::lexical_cast<uint32_t>(token);
        if (out) *out = value;
        return true;
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "Can't parse %s, error=%s", token.c_str(), e.what());
        return false;
    }
}

// Takes the token as it is and cannot fail; as in the numeric version, out may be null.
template <>
bool parseToken<std::string>(const std::string& token, std::string* out) {
    if (out) *out = token;
    return true;
}

BasicHandler::BasicHandler(boost::shared_ptr<MeetingClient> client, boost::shared_ptr<ConferenceDescriptor> conference,
                           boost::shared_ptr<GroupDescriptor> group, boost::shared_ptr<BridgeDetails> bridge)
    : m_pMeetingClient(std::move(client)),
      m_pConferenceDescriptor(std::move(conference)),
      m_pGroupDescriptor(std::move(group)),
      m_pBridgeDetails(std::move(bridge)) {
    // Comes after the member initialisers, so the four pointers are in place before any keyword is
    // bound to this object.
    populatingHandler();
}

BasicHandler::~BasicHandler() = default;

// The table is static and shared by all instances, while the binding is done anew for each one. A
// new notification needs a row here and a const member that takes just the tokens, because the
// rows share one member pointer type.
void BasicHandler::populatingHandler() {
    using Member = void (BasicHandler::*)(const Tokens&) const;
    static const std::pair<const char*, Member> kTable[] = {
        {RT_NOTIFY_SET_CUSTOMNAME_TOKEN, &BasicHandler::handleNotifySetCustomName},
        {RT_NOTIFY_JOIN_TOKEN, &BasicHandler::handleNotifyJoin},
        {RT_NOTIFY_ENDOFJOINING_TOKEN, &BasicHandler::handleNotifyEndOfJoining},
        {RT_NOTIFY_ENDOFWELCOME_TOKEN, &BasicHandler::handleNotifyEndOfWelcome},
        {RT_NOTIFY_DROP_TOKEN, &BasicHandler::handleNotifyDrop},
        {RT_NOTIFY_TERMINATION_TOKEN, &BasicHandler::handleNotifyTermination},
        {RT_NOTIFY_RECORDING_TOKEN, &BasicHandler::handleNotifyRecording},
        {RT_NOTIFY_RECORDING_WARNING_TOKEN, &BasicHandler::handleNotifyRecordingWarning},
        {RT_NOTIFY_RECORDING_FAILURE_TOKEN, &BasicHandler::handleNotifyRecordingFailure},
        {RT_NOTIFY_LOCK_TOKEN, &BasicHandler::handleNotifyLock},
        {RT_NOTIFY_CONFERENCE_TOKEN, &BasicHandler::handleNotifyConference},
        {RT_NOTIFY_CHAT_ID_TOKEN, &BasicHandler::handleNotifyChatId},
        {RT_CHAT_MSG_TOKEN, &BasicHandler::handleChatMessage},
        {RT_NOTIFY_SET_MEDIA_TOKEN, &BasicHandler::handleNotifySetMedia},
        {RT_NOTIFY_SET_ROLE_TOKEN, &BasicHandler::handleNotifySetRole},
        {RT_NOTIFY_TAGS_TOKEN, &BasicHandler::handleNotifyTags},
        {RT_NOTIFY_MEDIA_HOLD_TOKEN, &BasicHandler::handleNotifyMediaHold},
        {RT_NOTIFY_ASSOCIATE_TOKEN, &BasicHandler::handleNotifyAssociate},
        {RT_NOTIFY_PIN_TOKEN, &BasicHandler::handleNotifyPin},
        {RT_NOTIFY_GUID_TOKEN, &BasicHandler::handleNotifyGUID},
        {RT_NOTIFY_BROADCAST_PROPOSAL_TOKEN, &BasicHandler::handleNotifyBroadcastProposal},
        {RT_NOTIFY_BROADCAST_START_TOKEN, &BasicHandler::handleNotifyBroadcastStart},
        {RT_NOTIFY_BROADCAST_UPDATE_TOKEN, &BasicHandler::handleNotifyBroadcastUpdate},
        {RT_NOTIFY_BROADCAST_REJECT_TOKEN, &BasicHandler::handleNotifyBroadcastReject},
        {RT_NOTIFY_HOLD_TOKEN, &BasicHandler::handleNotifyHold},
        {RT_NOTIFY_MUTE_TOKEN, &BasicHandler::handleNotifyMute},
        {RT_NOTIFY_QA_MODE_TOKEN, &BasicHandler::handleNotifyQAMode},
        {RT_NOTIFY_QA_STATUS_TOKEN, &BasicHandler::handleNotifyQAStatus},
        {RT_NOTIFY_GROUP_TOKEN, &BasicHandler::handleNotifyGroup},
        {RT_NOTIFY_ATTRIBUTES_TOKEN, &BasicHandler::handleNotifyAttributes},
        {RT_NOTIFY_CONFERENCE_ATTRIBUTES, &BasicHandler::handleNotifyConferenceAttributes},
        {RT_NOTIFY_SET_CALLINGNUMBER_TOKEN, &BasicHandler::handleNotifySetCallingNumber},
        {RT_NOTIFY_VIDEO_PROPOSAL_TOKEN, &BasicHandler::handleNotifyVideoProposal},
        {RT_NOTIFY_VIDEO_REJECT_TOKEN, &BasicHandler::handleNotifyVideoReject},
        {RT_NOTIFY_ATTENDEE_TOKEN, &BasicHandler::handleNotifyAttendee},
        {RT_NOTIFY_ATTENDEE_LAST_TOKEN, &BasicHandler::handleNotifyAttendeeLast},
        {RT_NOTIFY_DIALOUT_TOKEN, &BasicHandler::handleNotifyDialout},
        {RT_NOTIFY_TELEMOJI_TOKEN, &BasicHandler::handleNotifyTelEmoji},
        {RT_PASSWORD_REQUIRED_TOKEN, &BasicHandler::handlePasswordRequired},
        {RT_NOTIFY_SUBCONFERENCE_ENTER_TOKEN, &BasicHandler::handleNotifySubConferenceEnter},
        {RT_NOTIFY_SUBCONFERENCE_LEAVE_TOKEN, &BasicHandler::handleNotifySubConferenceLeave},
        {RT_NOTIFY_SUBCONFERENCE_ROOMS_TOKEN, &BasicHandler::handleNotifySubConferenceRooms},
        {RT_NOTIFY_SET_TIMER_TOKEN, &BasicHandler::handleNotifySetTimer},
        {RT_NOTIFY_EXEC_TIMER_TOKEN, &BasicHandler::handleNotifyExecTimer},
        {RT_NOTIFY_DELETE_TIMER_TOKEN, &BasicHandler::handleNotifyDeleteTimer},
        {RT_NOTIFY_LOBBY_MODE, &BasicHandler::handleNotifyLobbyMode},
        {RT_NOTIFY_LOBBY_ADMIT, &BasicHandler::handleNotifyLobbyAdmit},
        {RT_NOTIFY_LOBBY_REJECT, &BasicHandler::handleNotifyLobbyReject},
        {RT_NOTIFY_APPDATA, &BasicHandler::handleNotifyAppData},
        {RT_NOTIFY_TIMELIMIT, &BasicHandler::handleNotifyTimeLimit},
        {RT_NOTIFY_CONF_DROP_TOKEN, &BasicHandler::handleNotifyConferenceDrop},
    };
    for (const auto& row : kTable) {
        const Member member = row.second;
        // member is captured by value since it is local to the loop pass. this is captured as a
        // plain pointer, so a bound handler must not be called after the object is gone.
        bindKeyword(row.first, [this, member](const Tokens& tokens) { (this->*member)(tokens); });
    }
}

// Returns id 0 both when the token is missing and when it is not a number, so callers cannot tell
// these cases apart.
types::SessionId BasicHandler::lenientSessionId(const Tokens& tokens) const {
    uint32_t id = 0;
    // The size test comes first, so a short token list is never indexed beyond its end.
    if (tokens.size() > RT_NOTIFY_COMMON_ID_TOKEN && !parseToken<uint32_t>(tokens[RT_NOTIFY_COMMON_ID_TOKEN], &id))
        id = 0;
    return types::SessionId(id);
}

bool BasicHandler::isOwn(types::SessionId id) const {
    const types::SessionId own = m_pMeetingClient->getClientId();
    // 0 stands for no id. Without the first test, the 0 that lenientSessionId() returns for a bad
    // token would match a client whose own id is still 0.
    return own.value() != 0 && own == id;
}

// The result is null when there is no attendee store or the store does not know the id, and both
// cases log the same warning. Callers have to test the pointer before using it.
boost::shared_ptr<MeetingAttendee> BasicHandler::findAttendee(types::SessionId id) const {
    const boost::shared_ptr<AttendeesManager> store = m_pMeetingClient->getAttendeesManager();
    boost::shared_ptr<MeetingAttendee> attendee = store ? store->getAttendee(id) : nullptr;
    if (!attendee) LOGS(Log::WRN, "Attendee " + std::to_string(id.value()) + " is not found");
    return attendee;
}

// Reads comma-separated media items, each made of words joined by colons, and ORs their flags
// together. "audio,video:p:h(license)" gives the audio, video and video presenter flags and sets
// *videoHold to License. A hold pointer may be null, in which case its hold word is ignored. The
// hold targets are written only when a hold word is found, so callers must give them a starting
// value.
unsigned BasicHandler::getCallMediaFlags(const std::string& text, types::MediaHoldType* audioHold,
                                         types::MediaHoldType* videoHold,
                                         types::MediaHoldType* screenSharingHold) const {
    static const std::map<std::string, types::MediaHoldType> kHoldWords = {
        {"h(confmax)", types::MediaHoldType::ConferenceLimit},
        {"h(license)", types::MediaHoldType::License},
        {"h(unavail)", types::MediaHoldType::Unavailable},
        {"h(overload)", types::MediaHoldType::Overload},
    };
    unsigned result = 0;
    for (const std::string& item : splitText(text, ',', false, true)) {
        // These three start afresh for each item, so a "p" or a hold word cannot act on the media
        // type of the item before it.
        unsigned flags = 0;
        unsigned presenterBit = 0;
        types::MediaHoldType* target = nullptr;
        for (const std::string& word : splitText(item, ':', false, true)) {
            if (word == "audio") {
                flags |= RT_MEDIA_AUDIO;
                target = audioHold;
            } else if (word == RT_MEDIA_TYPE_SCREENSHARING) {
                flags |= RT_MEDIA_SCREEN_SHARING;
                presenterBit = RT_MEDIA_SCREEN_SHARING_PRESENTER;
                target = screenSharingHold;
            } else if (word == "video") {
                flags |= RT_MEDIA_VIDEO;
                presenterBit = RT_MEDIA_VIDEO_PRESENTER;
                target = videoHold;
            } else if (word == "p") {
                // Relies on the media word standing earlier in the item: in "p:video" the
                // presenter bit is still 0 and nothing is added. The same holds for "audio:p", as
                // audio has no presenter bit.
                flags |= presenterBit;
            } else if (const auto hold = kHoldWords.find(word); hold != kHoldWords.end() && target) {
                *target = hold->second;
            }
        }
        result |= flags;
    }
    return result;
}

// Compares the exact spelling, including case, so "private" ends up as Other.
types::CallOrigin BasicHandler::getCallOrigin(const std::string& text) const {
    if (text == "Private") return types::CallOrigin::Private;
    if (text == "Private-ASD") return types::CallOrigin::PrivateAsd;
    return types::CallOrigin::Other;
}

types::MutePolicy BasicHandler::getMutePolicy(const std::string& text) const {
    if (text == "Strict") return types::MutePolicy::Strict;
    if (text == "Relaxed") return types::MutePolicy::Relaxed;
    return types::MutePolicy::None;
}

// Text that matches none of the three roles, including an empty one, makes the caller a Listener.
types::CallRole BasicHandler::getCallRole(const std::string& text) const {
    if (text == RT_CALL_ROLE_MODERATOR) return types::CallRole::Moderator;
    if (text == RT_CALL_ROLE_SPEAKER) return types::CallRole::Speaker;
    if (text == "Team") return types::CallRole::Team;
    return types::CallRole::Listener;
}

// The id is the second token; a list with fewer than two yields the shared empty id.
types::ChatId BasicHandler::parseChatId(const Tokens& tokens) const {
    return tokens.size() > 1 ? types::ChatId(tokens[1]) : types::EMPTY_CHAT_ID;
}

types::ChatMessageType BasicHandler::getChatMessageType(const std::string& text) const {
    if (text == "Broadcast") return types::ChatMessageType::Broadcast;
    if (text == "BroadcastSC") return types::ChatMessageType::BroadcastSC;
    return types::ChatMessageType::Other;
}

// Expects RT_TRUE, a colon and a reason. Anything else, including an unknown reason, means None.
// The reason is compared in lower case, so "License" is accepted, but the first part has to match
// exactly. Unlike in getCallMediaFlags(), the reason stands without the "h(...)" around it.
types::MediaHoldType BasicHandler::getMediaHoldType(const std::string& text) const {
    const std::vector<std::string> parts = splitText(text, ':', false, true);
    if (parts.size() != 2 || parts[0] != RT_TRUE) return types::MediaHoldType::None;
    const std::string word = boost::algorithm::to_lower_copy(parts[1]);
    if (word == "confmax") return types::MediaHoldType::ConferenceLimit;
    if (word == "license") return types::MediaHoldType::License;
    if (word == "unavail") return types::MediaHoldType::Unavailable;
    if (word == "overload") return types::MediaHoldType::Overload;
    return types::MediaHoldType::None;
}

// Reads comma-separated key=value items in any order. Unknown keys and malformed items are
// skipped, so a field that gets no usable value keeps its default; if a key is repeated, its last
// valid value wins.
types::ProposalParams BasicHandler::parseBroadcastProposalParams(const std::string& text) const {
    types::ProposalParams params;
    for (const std::string& item : splitText(text, ',', false, true)) {
        // Splitting at the first '=' only leaves later ones inside the value. Empty pieces are
        // dropped, so "key=" and "=value" both yield one piece and fail the size test.
        const std::vector<std::string> pair = splitText(item, '=', false, false);
        if (pair.size() != 2) continue;
        if (pair[0] == RT_PROPOSAL_MODE) {
            if (pair[1] == RT_PROPOSAL_RETURN) params.mode = 1;
            if (pair[1] == RT_PROPOSAL_DIRECTOR) params.mode = 2;
        } else if (pair[0] == RT_PROPOSAL_FROM) {
            // The try block sits inside the loop, so a bad session id costs just this field and
            // the remaining items are still read.
            try {
                params.from = types::SessionId(boost::lexical_cast<uint32_t>(pair[1]));
            } catch (const boost::bad_lexical_cast& e) {
                LOGF(Log::FLT, "parseBroadcastProposalParams - sessionId - Failed to cast BaseIdentity %s", e.what());
            }
        }
    }
    return params;
}

// The status words are matched in upper case exactly as listed; other text is logged and becomes
// Unknown.
types::DialoutState BasicHandler::getDialoutState(const std::string& text) const {
    static const std::map<std::string, types::DialoutState> kStates = {
        {"RINGING", types::DialoutState::Ringing},         {"ANSWER", types::DialoutState::Answer},
        {"CONFIRM", types::DialoutState::Confirm},         {"NOCONFIRM", types::DialoutState::NoConfirm},
        {"NOANSWER", types::DialoutState::NoAnswer},       {"CONGESTION", types::DialoutState::Congestion},
        {"UNAVAILABLE", types::DialoutState::Unavailable}, {"BUSY", types::DialoutState::Busy},
        {"CANCEL", types::DialoutState::Cancel},
    };
    const auto it = kStates.find(text);
    if (it != kStates.end()) return it->second;
    LOGS(Log::WRN, "Cannot parse dialout status: " + text);
    return types::DialoutState::Unknown;
}

types::LobbyMode BasicHandler::getLobbyMode(const std::string& text) const {
    static const std::map<std::string, types::LobbyMode> kModes = {
        {RT_LOBBY_MODE_OFF, types::LobbyMode::Off},
        {RT_LOBBY_MODE_WAIT, types::LobbyMode::Wait},
        {RT_LOBBY_MODE_REJECT, types::LobbyMode::Reject},
        {RT_LOBBY_MODE_TEAM, types::LobbyMode::Team},
    };
    // The incoming text is lowered but the keys are not, so the RT_LOBBY_MODE_ constants have to
    // be lower case for a match.
    const auto it = kModes.find(boost::algorithm::to_lower_copy(text));
    if (it != kModes.end()) return it->second;
    LOGS(Log::WRN, "Cannot parse lobby mode: " + text);
    return types::LobbyMode::Unknown;
}

// Handles items of the form name=value one by one, so a malformed item is passed over without
// stopping the rest. The value may itself contain '='.
void BasicHandler::processConferenceAttributes(const std::vector<std::string>& items) const {
    for (const std::string& item : items) {
        const std::vector<std::string> pair = splitText(item, '=', false, false);
        if (pair.size() != 2) continue;
        // Names and value words are compared as whole strings, so in "name = on" the blanks around
        // '=' must go first; otherwise neither side would be recognised.
        const meeting::Attribute attribute =
            meeting::Attribute::create(trimText(pair[0], kWhiteSpace), trimText(pair[1], kWhiteSpace));
        // The attribute's own conversion to bool decides whether it reaches the client's cache;
        // one that converts to false is dropped without a log entry here.
        if (attribute) m_pMeetingClient->cacheAttribute(attribute);
    }
}

}  // namespace rz
