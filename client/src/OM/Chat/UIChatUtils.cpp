#include "OM/Chat/UIChatUtils.h"

#include "Account/IAccount.h"
#include "Contacts/ContactsController.h"
#include "OM/Chat/PictureThumbnail.h"
#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/Files/DownloadFile.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Utils/Text/Util.h"

#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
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

int statusCode(const UCC::UI::AUserInfo& info) {
    const auto& status = info.status();
    return status ? static_cast<int>(status->code) : 0;
}

// What the pages show for a recorded call.
enum CallStatus : int {
    kCallFailed = 1,
    kCallStarted = 2,
    kCallEnded = 3,
    kCallDone = 4,
    kCallMissed = 5,
    kCallDeclinedByPeer = 6,
    kCallDeclinedByMe = 7,
    kCallNoAnswer = 8,
};

constexpr int32_t kDeclined = 1;
constexpr int32_t kJoined = 2;
constexpr int32_t kEndRejected = 1;
constexpr int32_t kEndUnanswered = 2;

sciter::value recordingValue(const UCC::UI::TCCCallMessage::RecInfo& rec) {
    sciter::value out = sciter::value::make_map();
    out.set_item("conference_id", Team::ChatUtils::ID2STR(rec.partId));
    out.set_item("base_url", rec.recordingBase);
    out.set_item("player_url", rec.playerLink);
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

constexpr uint32_t kMaxContinuationGap = 299;

sciter::value dateValue(uint32_t seconds) { return sciter::value::make_date_from_unix(seconds); }

}  // namespace

uint64_t shownTime(const UCC::UI::AMessage& message) {
    if (uint32_t(message.ts >> 32) != UCC::UI::AMessage::kPendingHigh) return message.ts;
    const auto* team = dynamic_cast<const Team::TeamChatMessage*>(&message);
    return team && team->writtenAt != 0 ? team->writtenAt : message.ts;
}

namespace {

// Days since 1970-01-01 UTC.
int64_t dayOf(int64_t seconds) { return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400; }

bool isSMSChat(const Team::TeamChat& chat) { return chat.isSMS(); }

bool isDeleted(const UCC::UI::AMessage& m) {
    const auto* team = dynamic_cast<const Team::TeamChatMessage*>(&m);
    return (team && team->deleted) || (m.text.empty() && m.meta.empty());
}

// The neighbour continues the same run of text: same sender, same guest, same side, and at most 299 s apart.
bool continues(const UCC::UI::AMessage& earlier, const UCC::UI::AMessage& later, uint32_t earlierSeconds,
               uint32_t laterSeconds) {
    return earlier.senderUid == later.senderUid && earlier.peerGuestId == later.peerGuestId &&
           ((earlier.flags ^ later.flags) & UCC::UI::AMessage::Mine) == 0 && earlier.type == UCC::UI::AMessage::Text &&
           uint32_t(laterSeconds - earlierSeconds) <= kMaxContinuationGap;
}

void setNeighbourKeys(sciter::value& out, const UCC::UI::AMessage& m, bool galleryOrder) {
    const uint32_t seconds = uint32_t(m.ts >> 32);
    const int64_t mine = int32_t(seconds);
    bool newDay = true;
    if (!galleryOrder) {
        if (const UCC::UI::AMessage* p = m.prev) {
            const uint32_t theirs = uint32_t(p->ts >> 32);
            newDay = dayOf(theirs) < dayOf(mine);
            if (!newDay && continues(*p, m, theirs, seconds)) out.set_item("isContinuation", true);
        }
    } else {
        const UCC::UI::AMessage* n = m.next;
        if (n && dynamic_cast<const Team::TeamChatMessage*>(n) && !isDeleted(*n)) {
            const uint32_t theirs = uint32_t(n->ts >> 32);
            newDay = dayOf(mine) < dayOf(theirs);
            if (!newDay && continues(m, *n, seconds, theirs)) out.set_item("isContinuation", true);
        }
    }
    out.set_item("isNewDay", newDay);
}

sciter::value partyValue(Team::TeamChat* chat, UCC::UI::AMessage* m, bool sender) {
    const bool guest = (m->flags & (sender ? UCC::UI::AMessage::FromGuest : UCC::UI::AMessage::ToGuest)) != 0;
    const uint64_t uid = sender ? m->senderUid : m->receiverUid;
    sciter::value out = sciter::value::make_map();
    out.set_item("id", guest ? m->peerGuestId : (uid ? Team::ChatUtils::UID_2_STR(uid) : std::string()));
    out.set_item("name", sender ? Team::ChatUtils::senderName(m, chat) : Team::ChatUtils::receiverName(m, chat));
    out.set_item("guest", guest);
    out.set_item("type", isSMSChat(*chat) ? "phone" : "");
    return out;
}

bool showLinkPreviews() {
    const auto controller = Controllers::getPreferencesController();
    return controller && controller->prefs().presence.settings.show_link_previews;
}

sciter::value quoteValue(Team::TeamChat* chat, UCC::UI::AMessage* m) {
    const UCC::UI::QuoteMessage quote(m);
    sciter::value author = sciter::value::make_map();
    author.set_item("name", Team::ChatUtils::quoteSenderName(&quote, chat));
    author.set_item("id", quote.fromUID ? Team::ChatUtils::UID_2_STR(quote.fromUID) : quote.fromGID);
    sciter::value out = sciter::value::make_map();
    out.set_item("timestamp", Team::ChatUtils::ID2STR(quote.sentTS));
    out.set_item("seconds", Team::ChatUtils::ID2STR(quote.sentTS >> 32));
    out.set_item("author", author);
    out.set_item("text", quote.text);
    const UCC::UI::AMessage* kept = quote.sentTS ? chat->messages().history().findMessage(quote.sentTS) : nullptr;
    out.set_item("id", kept ? Team::ChatUtils::ID2STR(kept->objectId) : std::string());
    return out;
}

// The pages' attachment status of an item the remote files know nothing of.
int itemStatusCode(uint32_t status) {
    switch (status) {
        case UCC::UI::AttachmentMessage::Pending:
            return RemoteFile::Attachment::WaitingUpload;
        case UCC::UI::AttachmentMessage::Ready:
            return RemoteFile::Attachment::Available;
        case UCC::UI::AttachmentMessage::Failed:
            return RemoteFile::Attachment::Failed;
        default:
            return RemoteFile::Attachment::None;
    }
}

// After the last dot, ASCII letters in lower case; empty without a dot.
std::string extensionAfterDot(const std::string& text) {
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return {};
    std::string out = text.substr(dot + 1);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

sciter::value thumbnailObject(std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail) {
    sciter::om::hasset<OM::PictureThumbnail> object(new OM::PictureThumbnail(std::move(thumbnail)));
    return sciter::value::wrap_asset(object.ptr());
}

// What an upload has sent of its item i: earlier items whole with their previews, the current one's part so far
// (its preview goes first and counts once the file itself is sent), later ones nothing.
uint64_t uploadedBytes(const UCC::UI::AttachmentUploader& upload, size_t i) {
    const auto& own = upload.items().items;
    const uint32_t current = upload.currentItem();
    if (i < current) return i < own.size() ? own[i].size + own[i].previewSize : 0;
    if (i > current) return 0;
    const uint64_t preview = !upload.sendingPreview() && i < own.size() ? own[i].previewSize : 0;
    return upload.currentBytes() + preview;
}

// upload: this client's running upload of the item's message, or null.
sciter::value attachmentEntry(const UCC::UI::AttachmentMessage::ItemInfo& item, size_t index,
                              const UCC::UI::AttachmentUploader* upload) {
    sciter::value out = sciter::value::make_map();
    const std::string name = RemoteFile::Attachment::allowedName(item.name);
    out.set_item("name", name);
    out.set_item("url", item.publishURI);
    out.set_item("size", int32_t(uint32_t(item.size)));
    out.set_item("sid", item.sid);
    RemoteFile::IRemoteFileContainer* container = RemoteFile::getContainer();
    const std::shared_ptr<RemoteFile::Attachment> record = container ? container->getAttachment(item.sid) : nullptr;
    std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail;
    if (upload) {
        // An item of no bytes has nothing to show a share of.
        const double done = double(uploadedBytes(*upload, index));
        out.set_item("progress", item.size ? done / double(item.size) : 0.0);
        out.set_item("state", "uploading");
    } else if (record) {
        out.set_item("progress", record->getDownloadProgress());
        out.set_item("state", "downloading");
        out.set_item("path", record->path().string());
        thumbnail = record->getThumbnail();
    } else {
        if (!item.localPath.empty()) out.set_item("path", item.localPath);
        out.set_item("progress", -1);
    }
    out.set_item("thumbnail", thumbnailObject(std::move(thumbnail)));
    std::string type = extensionAfterDot(name);
    if (name.find('.') == std::string::npos) type = extensionAfterDot(item.publishURI);
    out.set_item("type", type);
    const int recordState = record ? int(record->getState()) : 0;
    out.set_item("status", recordState != 0 ? recordState : itemStatusCode(item.status));
    return out;
}

sciter::value linkPreviewEntries(const std::string& appMeta) {
    UCC::UI::AppMetaMgr meta;
    meta.load(appMeta);
    RemoteFile::IRemoteFileContainer* container = RemoteFile::getContainer();
    sciter::value urls = sciter::value::make_array();
    for (const auto& link : meta.urls()) {
        sciter::value entry = sciter::value::make_map();
        entry.set_item("url", link.url);
        entry.set_item("img", link.img);
        entry.set_item("title", link.title);
        entry.set_item("description", link.description);
        if (const auto cached = container ? container->getLinkPreviewFile(link.img) : nullptr)
            entry.set_item("img", cached->fileUrl);
        urls.append(entry);
    }
    return urls;
}

std::string hexCode(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", code);
    return text;
}

// A blocked number: the contacts controller's blocked list knows a contact for it.
bool isBlockedNumber(const std::string& number) {
    if (number.empty()) return false;
    const auto contacts = Contacts::getContacts();
    return contacts && contacts->blockedContacts().findByNumber(number);
}

}  // namespace

const std::map<uint32_t, std::string> MESSAGE_TYPE_MAP{
    {0, "unknown"}, {1, "join"}, {2, "leave"}, {3, "text"}, {4, "call"}};

sciter::value senderToValue(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (!chat || !message) return {};
    return partyValue(chat, message, true);
}

sciter::value receiverToValue(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (!chat || !message) return {};
    return partyValue(chat, message, false);
}

sciter::value toValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool galleryOrder) {
    if (!chat || !message || !chat->info()) return {};
    const auto* team = dynamic_cast<const Team::TeamChatMessage*>(message);
    if (!team) return {};
    UCC::UI::AMessage& m = *message;
    const auto typeText = [](uint32_t kind) {
        const auto it = MESSAGE_TYPE_MAP.find(kind);
        return it == MESSAGE_TYPE_MAP.end() ? MESSAGE_TYPE_MAP.at(0) : it->second;
    };
    const bool pending = uint32_t(m.ts >> 32) == UCC::UI::AMessage::kPendingHigh;
    const bool hasContent = !(m.text.empty() && m.meta.empty());
    const bool sms = isSMSChat(*chat);

    sciter::value out = sciter::value::make_map();
    out.set_item("chatId", Team::ChatUtils::CID_2_STR(chat->info()->id().cid));
    out.set_item("id", Team::ChatUtils::ID2STR(m.objectId));
    out.set_item("text", m.text);
    out.set_item("userData", m.userData.get());
    out.set_item("from", m.senderUid ? Team::ChatUtils::UID_2_STR(m.senderUid) : std::string());
    out.set_item("receiver", partyValue(chat, &m, false));
    out.set_item("mine", (m.flags & UCC::UI::AMessage::Mine) != 0);
    out.set_item("loaded", loaded);
    if (pending) {
        // No time of its own until the service accepts it: the list shows it without one, as not yet sent.
        out.set_item("pending", true);
    } else {
        out.set_item("date", dateValue(uint32_t(m.ts >> 32)));
        out.set_item("editDate", dateValue(uint32_t(m.modTs >> 32)));
    }
    setNeighbourKeys(out, m, galleryOrder);
    out.set_item("private", (m.flags & UCC::UI::AMessage::Private) != 0);
    out.set_item("guest", (m.flags & (UCC::UI::AMessage::FromGuest | UCC::UI::AMessage::ToGuest)) != 0);
    out.set_item("group", chat->info()->info.type != 1);
    out.set_item("type", typeText(m.type));
    out.set_item("hasUnread", chat->messages().isHaveUnreadMessages());
    out.set_item("timestamp", Team::ChatUtils::ID2STR(m.ts));
    if (!m.altText.empty()) out.set_item("alt_text", m.altText.get());
    if (showLinkPreviews() && !team->deleted && hasContent && !m.appMeta.empty()) {
        sciter::value previews = sciter::value::make_map();
        previews.set_item("urls", linkPreviewEntries(m.appMeta));
        out.set_item("links_preview_data", previews);
    }
    const uint32_t metaKind = m.meta.empty() ? 0 : UCC::UI::AMetaMessage::decodeType(m.meta);
    if (metaKind == UCC::UI::AMetaMessage::Quote) out.set_item("quote", quoteValue(chat, &m));
    const bool attachmentMessage = metaKind == UCC::UI::AMetaMessage::Attachment;
    bool waitsForServer = false;
    if (attachmentMessage) {
        // A message listing no items has no entries.
        const UCC::UI::AttachmentMessage attachments(&m);
        sciter::value entries = attachments.items.empty() ? sciter::value() : sciter::value::make_array();
        Team::TeamClient* client = Team::TeamClientSharedInstance::get();
        const UCC::UI::AttachmentUploader* upload = client ? client->findUploader(m.ts) : nullptr;
        for (size_t i = 0; i < attachments.items.size(); ++i) {
            const auto& item = attachments.items[i];
            const sciter::value entry = attachmentEntry(item, i, upload);
            if (entry.get_item("status") == sciter::value(int(RemoteFile::Attachment::WaitingUpload)))
                waitsForServer = true;
            entries.append(entry);
        }
        out.set_item("attachments", entries);
    }
    std::string status;
    if (pending) {
        status = "new";
    } else if (waitsForServer) {
        status = "pending";
    } else if (isDeleted(m)) {
        status = "deleted";
    } else if (!attachmentMessage && m.modTs > m.ts) {
        status = "edited";
    }
    out.set_item("status", status);
    out.set_item("isSMS", sms);
    out.set_item("mdsCode", m.mds.code.get());
    out.set_item("mdsInfo", m.mds.info.get());
    if (sms && (m.mds.code == "FAILED:SENT" || m.mds.code.find("BLOCKED") != std::string::npos))
        out.set_item("status", "delivery-failure");
    out.set_item("read", m.ts <= chat->recentMRS().value);
    out.set_item("sender", partyValue(chat, &m, true));
    out.set_item("file", attachmentMessage);
    const sciter::value callInfo = getCallMessageInfo(chat, &m);
    if (!callInfo.is_undefined()) {
        out.set_item("call_info", callInfo);
        out.set_item("type", typeText(UCC::UI::AMessage::Call));
    }
    if (!team->deleted && hasContent) {
        out.set_item("reactions_applied", chat->reactionsApplied(&m));
        const auto grouped = chat->reactionsForMessage(&m);
        if (!grouped.empty()) {
            const uint64_t me = chat->myUID();
            std::string mineKey;
            sciter::value reactions = sciter::value::make_map();
            for (const auto& [code, users] : grouped) {
                const std::string key = hexCode(code);
                sciter::value ids = sciter::value::make_array();
                for (uint64_t uid : users) {
                    ids.append(Team::ChatUtils::UID_2_STR(uid));
                    if (uid == me) mineKey = key;
                }
                reactions.set_item(key, ids);
            }
            out.set_item("reactions", reactions);
            out.set_item("my_reaction", mineKey);
        }
    }
    return out;
}

sciter::value toValue(Team::TeamChat* chat) {
    if (!chat || !chat->info()) return {};
    const UCC::UI::AChatInfo& record = *chat->info();
    const uint32_t type = record.info.type;
    const uint64_t activity = record.info.lastActivity;
    UCC::UI::ChatMessagesManager& messages = chat->messages();

    sciter::value out = sciter::value::make_map();
    out.set_item("position", static_cast<int>(chat->position));
    out.set_item("runtimeId", static_cast<int>(record.roId()));
    out.set_item("isGroup", type != 1);
    out.set_item("isPrivate", type == 1);
    out.set_item("id", Team::ChatUtils::CID_2_STR(record.id().cid));
    out.set_item("title", record.info.profile.title);
    out.set_item("name", toValue(chat->name()));
    out.set_item("timestamp", Team::ChatUtils::ID2STR(activity));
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
    out.set_item("blocked", isBlockedNumber(number));

    sciter::value mrs = sciter::value::make_map();
    mrs.set_item("val", Team::ChatUtils::ID2STR(messages.mrs().value));
    mrs.set_item("ts", Team::ChatUtils::ID2STR(messages.mrs().ts));
    out.set_item("mrs", mrs);

    sciter::value members = sciter::value::make_array();
    uint32_t walked = 0;
    for (UCC::UI::AMember* m = chat->firstMember(); m && walked < kWalkBound; m = m->next, ++walked) {
        if (!m->user) continue;
        sciter::value user = toValue(m->user.get());
        if (user.is_undefined()) continue;
        user.set_item("typing", m->typingDeadline != 0);
        members.append(user);
    }
    out.set_item("members", members);

    const sciter::value call = toValue(chat, chat->callInfo());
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
    if (!tcc || cid == UCP::UNKNOWN_CID) return {};
    const UCC::ConfInvite* invite = call->invite();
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
    out.set_item("isRinging", call->userCallState() == 0 && call->mudValue() == 0 && !call->isMine());
    return out;
}

sciter::value getCallMessageInfo(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (!chat || !message) return {};
    int status = 0;
    uint64_t from = 0;
    int32_t duration = 0;
    sciter::value out = sciter::value::make_map();
    if (message->type == UCC::UI::AMessage::Call) {
        status = kCallEnded;
        if (message->linkedMessage())
            duration = UCC::UI::TCCCallMessage(message->linkedMessage(), "", "").durationInSec();
    } else if (message->metaType == UCC::UI::AMetaMessage::TCC) {
        const auto [base, player] = recordingBases();
        const UCC::UI::TCCCallMessage record(message, base, player);
        sciter::value recordings = sciter::value::make_array();
        for (const auto& rec : record.recordings) recordings.append(recordingValue(rec));
        out.set_item("recordings", recordings);
        const bool mine = (message->flags & UCC::UI::AMessage::Mine) != 0;
        const bool privateChat = chat->info() && chat->info()->info.type == 1;
        switch (record.status) {
            case UCC::UI::TCCCallMessage::Finished:
            case UCC::UI::TCCCallMessage::Moved:
                status = kCallDone;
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
        if (status == kCallDone && message->linkedMessage()) status = kCallStarted;
    } else {
        return {};
    }
    if (status != kCallEnded && status != kCallDone) duration = 0;
    out.set_item("status", status);
    out.set_item("from", from ? Team::ChatUtils::UID_2_STR(from) : std::string());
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
    int online = code != 0 ? code : -1;
    if (self && code == 0 && chatConnected()) online = 0;
    out.set_item("onlineStatus", online);
    out.set_item("isRemoved", info.info.groups.empty() && !self);
    out.set_item("isFavorite", (user->flags() & UCC::UI::AUser::Favorite) != 0);
    return out;
}

}  // namespace OM::ChatUtils
