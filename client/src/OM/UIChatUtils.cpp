/*
 * Turns chats, members, calls and call messages into the script maps that pages read. Converting a
 * chat is the widest path: it pulls in the name, each member's user and the current call through
 * the other converters, then adds the draft. Input that lacks its basic record comes back as
 * undefined, and callers test for that to leave an entry out. Call messages are handled apart:
 * type, record status, user state and end reason are reduced to one status number. Nothing is
 * cached, so each map is a snapshot of the moment it was built.
 */
#include "OM/UIChatUtils.h"

#include "Account/IAccount.h"
#include "Contacts/ContactsController.h"
#include "Preferences/Preferences.h"
#include "Preferences/PreferencesController.h"
#include "Teamchat/ChatUtils.h"
#include "Teamchat/TeamClient.h"
#include "Utils/Util.h"

#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <algorithm>
#include <map>
#include <memory>

namespace OM::ChatUtils {

namespace {

// Walks of a chat's lists never run past this many links.
constexpr uint32_t kWalkBound = 1u << 20;

// Until the team-chat controller keeps its own connected state, the chat is up while the one team client is ready.
bool chatConnected() {
    const Team::TeamClient* client = Team::TeamClientSharedInstance::get();
    return client && client->isReady();
}

// A missing status and a status with code 0 both give 0, so callers cannot tell them apart.
int statusCode(const UCC::UI::AUserInfo& info) {
    const auto& status = info.status();
    return status ? static_cast<int>(status->code) : 0;
}

// What the pages show for a recorded call.
enum CallStatus : int {
    // These numbers go to the pages as they are, so renumbering them changes what script receives.
    kCallFailed = 1,
    kCallStarted = 2,
    kCallEnded = 3,
    kCallDone = 4,
    kCallMissed = 5,
    kCallDeclinedByPeer = 6,
    kCallDeclinedByMe = 7,
    kCallNoAnswer = 8,
};

// The first two are values of a user's call state, the next two are reasons for a call's end. They
// are compared with different fields, so the repeated 1 and 2 do not clash.
constexpr int32_t kDeclined = 1;
constexpr int32_t kJoined = 2;
constexpr int32_t kEndRejected = 1;
constexpr int32_t kEndUnanswered = 2;

sciter::value recordingValue(const UCC::UI::TCCCallMessage::RecInfo& rec) {
    sciter::value out = sciter::value::make_map();
    out.set_item("conference_id", Team::ChatUtils::ID2STR(rec.partId));
    out.set_item("base_url", rec.recordingBase);
    out.set_item("player_url", rec.playerLink);
    // The companion files share the recording's base and differ only in suffix: a base of "rec/7"
    // gives "rec/7.summary.xml", "rec/7.jpg", "rec/7.png" and "rec/7.thumb.png".
    out.set_item("summary", rec.recordingBase + ".summary.xml");
    out.set_item("wave_form", rec.recordingBase + ".jpg");
    out.set_item("preview", rec.recordingBase + ".png");
    out.set_item("thumbs", rec.recordingBase + ".thumb.png");
    return out;
}

// The recording locations; none while there are no preferences.
std::pair<std::string, std::string> recordingBases() {
    const auto controller = Controllers::getPreferencesController();
    if (!controller) return {};
    const auto& recording = controller->prefs().presence.recording;
    return {recording.base_url, recording.player_url};
}

// A blocked number: the contacts controller's blocked list knows a contact for it.
bool isBlockedNumber(const std::string& number) {
    // A chat without a phone number is never blocked, and neither is any number while there is no
    // contacts controller.
    if (number.empty()) return false;
    const auto contacts = Contacts::getContacts();
    return contacts && contacts->blockedContacts().findByNumber(number);
}

}  // namespace

// Optional parts are left out rather than set empty: "call" and "draft" exist only when there is
// something to show, while "members" is always an array.
sciter::value toValue(Team::TeamChat* chat) {
    if (!chat || !chat->info()) return {};
    const UCC::UI::AChatInfo& record = *chat->info();
    const uint32_t type = record.info.type;
    const uint64_t activity = record.info.lastActivity;
    UCC::UI::ChatMessagesManager& messages = chat->messages();

    sciter::value out = sciter::value::make_map();
    out.set_item("position", static_cast<int>(chat->position));
    out.set_item("runtimeId", static_cast<int>(record.roId()));
    // Type 1 is the private chat and every other type counts as a group, so a conference (type 4)
    // sets both isGroup and isConference.
    out.set_item("isGroup", type != 1);
    out.set_item("isPrivate", type == 1);
    out.set_item("id", Team::ChatUtils::CID_2_STR(record.id().cid));
    out.set_item("title", record.info.profile.title);
    out.set_item("name", toValue(chat->name()));
    out.set_item("timestamp", Team::ChatUtils::ID2STR(activity));
    // The upper 32 bits of the activity stamp hold the seconds: 0x0000000500000007 gives 5 here,
    // while "timestamp" carries the whole value. Both go as text.
    out.set_item("seconds", Team::ChatUtils::ID2STR(activity >> 32));
    out.set_item("inChat", chat->isMeJoined());
    out.set_item("hasCall", chat->callInfo() != nullptr);
    out.set_item("isFavorite", (record.info.appFlags & 0x1) != 0);
    out.set_item("isRemoved", (chat->flags() & UCC::UI::AChat::Dropped) != 0);
    out.set_item("isMuted", chat->isMuted());
    out.set_item("hasUnread", messages.isHaveUnreadMessages());
    out.set_item("unreadMessageCount", static_cast<int>(messages.calcUnreadMessages()));
    out.set_item("type", static_cast<int>(type));
    out.set_item("isConference", type == 4);
    out.set_item("isSMS", chat->isSMS());
    const std::string number = chat->peerPstnNumber();
    out.set_item("phoneNumber", number.empty() ? std::string() : Util::formatPhoneNumber(number, false));
    // The lookup takes the raw number, not the form made for display just above.
    out.set_item("blocked", isBlockedNumber(number));

    sciter::value mrs = sciter::value::make_map();
    mrs.set_item("val", Team::ChatUtils::ID2STR(messages.mrs().value));
    mrs.set_item("ts", Team::ChatUtils::ID2STR(messages.mrs().ts));
    out.set_item("mrs", mrs);

    sciter::value members = sciter::value::make_array();
    uint32_t walked = 0;
    // The bound keeps a list that loops back on itself from hanging the caller. Skipped members
    // count as well, because the step runs on continue too.
    for (UCC::UI::AMember* m = chat->firstMember(); m && walked < kWalkBound; m = m->next, ++walked) {
        if (!m->user) continue;
        sciter::value user = toValue(m->user.get());
        // A user without a loaded record converts to undefined and is dropped, so the array can be
        // shorter than the chat's member list.
        if (user.is_undefined()) continue;
        // Typing belongs to the membership in this chat, not to the user, so it is added here and
        // not in the user's converter.
        user.set_item("typing", m->typingDeadline != 0);
        members.append(user);
    }
    out.set_item("members", members);

    const sciter::value call = toValue(chat, chat->callInfo());
    // A call of another kind than TCC converts to undefined, so "hasCall" can be true while "call"
    // is absent.
    if (!call.is_undefined()) out.set_item("call", call);
    if (const Team::TeamChat::DraftInfo* draft = chat->draft()) {
        sciter::value d = sciter::value::make_map();
        d.set_item("message", draft->message);
        d.set_item("timestamp", Team::ChatUtils::ID2STR(draft->timestamp));
        out.set_item("draft", d);
    }
    return out;
}

sciter::value toValue(const Team::TeamChat::Name& name) {
    sciter::value out = sciter::value::make_map();
    out.set_item("main", name.main);
    out.set_item("additional", name.additional);
    return out;
}

sciter::value toValue(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    if (!chat || !call || !chat->info()) return {};
    const auto* tcc = dynamic_cast<const UCC::UI::TCCCallInfo*>(call);
    const UCP::ChatID& cid = chat->info()->id().cid;
    // Pages get a call only if it is a TCC call and its chat has a known id, since that id is sent
    // as "jid".
    if (!tcc || cid == UCP::UNKNOWN_CID) return {};
    const UCC::ConfInvite* invite = call->invite();
    // Without an invite the call is still converted, with 0 as both its id and its initiator.
    const uint64_t callId = invite ? invite->callId : 0;
    const uint64_t from = invite ? invite->initiator : 0;
    const UCC::UI::TCCCallInfo::TCCInfo& details = tcc->info();

    sciter::value out = sciter::value::make_map();
    out.set_item("jid", Team::ChatUtils::CID_2_STR(cid));
    out.set_item("id", Team::ChatUtils::ID2STR(callId));
    out.set_item("seconds", Team::ChatUtils::ID2STR(callId >> 32));
    out.set_item("from", Team::ChatUtils::UID_2_STR(from));
    out.set_item("joined", call->userCallState() == uint32_t(kJoined));
    out.set_item("self", call->isMine());
    out.set_item("ciid", details.ciid);
    out.set_item("tccId", details.tccId);
    out.set_item("onlineId", details.onlineId);
    out.set_item("accessCode", details.accessCode);
    out.set_item("token", details.token);
    out.set_item("isStarted", call->isStarted());
    // Ringing needs all three: the user has not yet acted on the call (state 0), the mud value is
    // 0, and someone else started it.
    out.set_item("isRinging", call->userCallState() == 0 && call->mudValue() == 0 && !call->isMine());
    return out;
}

// Starts from the message kind, picks a status, then settles the duration last, because later
// checks can still change the status. A message that is neither a call nor a TCC record gives
// undefined.
sciter::value getCallMessageInfo(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (!chat || !message) return {};
    int status = 0;
    uint64_t from = 0;
    int32_t duration = 0;
    sciter::value out = sciter::value::make_map();
    if (message->type == UCC::UI::AMessage::Call) {
        status = kCallEnded;
        // The length is held by the linked message, so a call without one reports 0. The recording
        // locations stay empty because only the duration is read from this temporary record.
        if (message->linkedMessage) duration = UCC::UI::TCCCallMessage(message->linkedMessage, "", "").durationInSec();
    } else if (message->metaType == UCC::UI::AMetaMessage::TCC) {
        const auto [base, player] = recordingBases();
        const UCC::UI::TCCCallMessage record(message, base, player);
        sciter::value recordings = sciter::value::make_array();
        for (const auto& rec : record.recordings) recordings.append(recordingValue(rec));
        out.set_item("recordings", recordings);
        const bool mine = (message->flags & UCC::UI::AMessage::Mine) != 0;
        // A chat without its record counts as not private, so the sender is still named below.
        const bool privateChat = chat->info() && chat->info()->info.type == 1;
        switch (record.status) {
            case UCC::UI::TCCCallMessage::Finished:
            case UCC::UI::TCCCallMessage::Moved:
                status = kCallDone;
                // Records older than version 2 stay "done": their user state and end reason are
                // not looked at.
                if (record.version < 2) {
                } else if (record.userCallState == kDeclined) {
                    status = mine ? kCallDeclinedByPeer : kCallDeclinedByMe;
                    if (!privateChat) from = message->senderUid;
                } else if (record.userCallState == UCC::UI::TCCCallMessage::Missing) {
                    status = kCallMissed;
                    if (!privateChat) from = message->senderUid;
                } else if (record.userCallState == kJoined && mine) {
                    if (record.endReason == kEndRejected) status = kCallDeclinedByPeer;
                    if (record.endReason == kEndUnanswered) status = kCallNoAnswer;
                }
                duration = record.durationInSec();
                break;
            case UCC::UI::TCCCallMessage::Live:
                status = kCallStarted;
                break;
            default:
                status = kCallFailed;
                break;
        }
        // A finished record that still has a linked message is shown as started. This has to come
        // before the duration check: a 90-second record then reports status 3 and duration 0, not
        // 90.
        if (status == kCallDone && message->linkedMessage) status = kCallStarted;
    } else {
        return {};
    }
    // Only ended and done calls have a length to show; a missed or declined one drops whatever was
    // read from its record.
    if (status != kCallEnded && status != kCallDone) duration = 0;
    out.set_item("status", status);
    out.set_item("from", from ? Team::ChatUtils::UID_2_STR(from) : std::string());
    // A negative duration is raised to 0.
    out.set_item("duration", std::max(duration, 0));
    return out;
}

sciter::value toValue(UCC::UI::AUser* user) {
    if (!user || !user->info()) return {};
    const UCC::UI::AUserInfo& info = *user->info();
    const std::shared_ptr<Controllers::IAccount> account = Controllers::getAccount();

    sciter::value out = sciter::value::make_map();
    const std::string id = Team::ChatUtils::UID_2_STR(user->uid());
    const bool self = user->isSelf();
    out.set_item("id", id);
    out.set_item("isSelf", self);
    // For the logged-in user the names and email come from the account profile instead of the
    // chat's record. The match is on the id in text form, so it fails while logged out and the
    // chat's record is used.
    if (account && account->isLoggedIn() && id == account->getIdentity().subscription_id) {
        const Application::Preferences::HostProfile& profile = account->getProfile();
        out.set_item("name", profile.getFullName());
        out.set_item("firstName", profile.first_name);
        out.set_item("lastName", profile.last_name);
        out.set_item("email", profile.email);
    } else {
        out.set_item("name", info.info.displayName);
        out.set_item("firstName", info.info.firstName);
        out.set_item("lastName", info.info.lastName);
        out.set_item("email", info.info.email);
    }
    const int code = statusCode(info);
    // Code 0 becomes -1, meaning no known status, and other codes pass unchanged. The user's own
    // entry is the exception: with code 0 and the chat connected it gets 0, so -1 is left for when
    // the chat is down.
    int online = code != 0 ? code : -1;
    if (self && code == 0 && chatConnected()) online = 0;
    out.set_item("onlineStatus", online);
    // A user in no group counts as removed, except oneself, who may have no groups.
    out.set_item("isRemoved", info.info.groups.empty() && !self);
    out.set_item("isFavorite", (user->flags() & UCC::UI::AUser::Favorite) != 0);
    return out;
}

// The match is exact, so "File" is as unknown as any other word and gives the caller's fallback.
int getChatSearchContentType(const std::string& word, int fallback) {
    static const std::map<std::string, int> kByWord{{"any", 0}, {"message", 1}, {"file", 2}, {"url", 3}};
    const auto it = kByWord.find(word);
    return it == kByWord.end() ? fallback : it->second;
}

std::string getChatSearchContentType(UCC::UI::ASearchRequest::SearchContentType type) {
    // Must stay the mirror of the word table above, or a type would not survive the trip to script
    // and back. A number outside the table reads as "any".
    static const std::map<int, std::string> kByNumber{{0, "any"}, {1, "message"}, {2, "file"}, {3, "url"}};
    const auto it = kByNumber.find(static_cast<int>(type));
    return it == kByNumber.end() ? "any" : it->second;
}

}  // namespace OM::ChatUtils
