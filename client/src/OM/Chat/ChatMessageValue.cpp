/*
 * Turns one message of the chat generator into the map that a page reads. The values come from the
 * message itself and from its chat, which knows whether it is SMS and how far it has been read.
 * Small helpers build the nested parts: dates, sender and receiver, and attachments. Some keys are
 * set only when they apply, and the status may be written twice, so the order of the steps
 * matters.
 */
#include "OM/Chat/UIChatUtils.h"

#include "OM/Chat/PictureThumbnail.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "Teamchat/TeamChat.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <locale>
#include <string>

namespace OM::ChatUtils {

namespace {

// These four are bits of the message's flags and may be combined: 3 is a private message of one's
// own.
constexpr uint32_t kMine = 1u << 0;
constexpr uint32_t kPrivate = 1u << 1;
constexpr uint32_t kFromGuest = 1u << 2;
constexpr uint32_t kToGuest = 1u << 3;
// A value of contentKind, not a flag, although it equals kPrivate.
constexpr uint32_t kFileMessage = 2;

// Whole seconds in the upper half of a message time.
sciter::value dateOf(uint64_t time) { return sciter::value::make_date_from_unix(uint32_t(time >> 32)); }

sciter::value partyOf(Team::TeamChat* chat, uint64_t uid, bool guest, const std::string& guestId) {
    sciter::value out = sciter::value::make_map();
    // A guest goes by the guest id, whatever the uid is. Otherwise a uid of 0 gives an empty id
    // instead of the text "0".
    out.set_item("id", guest ? guestId : (uid ? Team::ChatUtils::UID_2_STR(uid) : std::string()));
    // The name known in this chat wins; the user's general name is used only when the chat has
    // none.
    std::string name = Team::ChatUtils::memberName(uid, chat);
    if (name.empty()) name = Team::ChatUtils::userName(uid);
    out.set_item("name", name);
    out.set_item("guest", guest);
    out.set_item("type", chat->isSMS() ? "phone" : "");
    return out;
}

// The pages' status number of an item's state.
int itemStatus(uint32_t state) {
    // States without a case are reported as 0, so a new state stays unseen by the pages until it
    // gets one.
    switch (state) {
        case 3:
            return 2;
        case 4:
            return 1;
        case 6:
            return 7;
        default:
            return 0;
    }
}

// After the last dot, each character lowered by the process's locale; empty without a dot.
std::string lowerExtension(const std::string& text) {
    // "a.tar.GZ" gives "gz", and a name that ends in a dot gives an empty text.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return {};
    std::string out = text.substr(dot + 1);
    // Copied once for the loop. The tolower that takes a locale accepts a plain char, so bytes
    // above 127 need no cast.
    const std::locale locale;
    for (char& c : out) c = std::tolower(c, locale);
    return out;
}

sciter::value attachmentOf(const UCC::UI::AttachmentMessage::ItemInfo& item,
                           const std::shared_ptr<RemoteFile::PictureThumbnail>& thumbnail) {
    sciter::value out = sciter::value::make_map();
    // The extension below is taken from this name too, so the name and type shown agree.
    const std::string name = RemoteFile::Attachment::allowedName(item.name);
    out.set_item("name", name);
    out.set_item("url", item.publishURI);
    out.set_item("size", int32_t(uint32_t(item.size)));
    out.set_item("sid", item.sid);
    out.set_item("path", item.localPath);
    out.set_item("progress", -1);
    // The wrapper is new for each attachment, but the picture behind it is shared by all
    // attachments of the message.
    out.set_item("thumbnail", sciter::value::wrap_asset(new OM::PictureThumbnail(thumbnail)));
    // A name without a dot falls back to the address: "scan" published as "x.PDF" has type "pdf".
    out.set_item("type", lowerExtension(name.find('.') != std::string::npos ? name : item.publishURI));
    out.set_item("status", itemStatus(item.status));
    return out;
}

bool deliveryFailed(const std::string& code) {
    // The first code must match in full, while BLOCKED counts anywhere in the code.
    return code == "FAILED:SENT" || code.find("BLOCKED") != std::string::npos;
}

}  // namespace

sciter::value toValue(Team::TeamChat* chat, Controllers::ChatMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    // Both pointers are used without a test, so neither may be null.
    const Controllers::ChatMessage& m = *message;
    const bool sms = chat->isSMS();
    const bool file = m.contentKind == kFileMessage;
    const bool privateChat = chat->info() && chat->info()->info.type == 1;
    sciter::value out = sciter::value::make_map();
    out.set_item("chatId", Team::ChatUtils::CID_2_STR(chat->info() ? chat->info()->id().cid : UCP::ChatID()));
    out.set_item("id", Team::ChatUtils::ID2STR(m.id));
    out.set_item("text", m.text);
    out.set_item("userData", m.userData);
    out.set_item("from", m.from ? Team::ChatUtils::UID_2_STR(m.from) : std::string());
    out.set_item("receiver", partyOf(chat, m.receiverUID, (m.flags & kToGuest) != 0, m.guestId));
    out.set_item("mine", (m.flags & kMine) != 0);
    out.set_item("loaded", true);
    out.set_item("date", dateOf(m.timestamp));
    out.set_item("editDate", dateOf(m.editTimestamp));
    out.set_item("private", (m.flags & kPrivate) != 0);
    out.set_item("guest", (m.flags & (kFromGuest | kToGuest)) != 0);
    // A chat without info counts as a group, since only type 1 is private.
    out.set_item("group", !privateChat);
    const auto type = MESSAGE_TYPE_MAP.find(m.type);
    // A type missing from the map still gives a text, so a page never meets an undefined type.
    out.set_item("type", type != MESSAGE_TYPE_MAP.end() ? type->second : std::string("unknown"));
    out.set_item("hasUnread", chat->messages().isHaveUnreadMessages());
    out.set_item("timestamp", Team::ChatUtils::ID2STR(m.timestamp));
    if (!m.altText.empty()) out.set_item("alt_text", m.altText);
    // Other messages have no attachments key at all, not an empty array.
    if (file) {
        sciter::value items = sciter::value::make_array();
        for (const auto& item : m.attachments) items.append(attachmentOf(item, m.thumbnail));
        out.set_item("attachments", items);
    }
    std::string status;
    // Tested before the edit times, so a message edited down to nothing reads as deleted, not as
    // edited.
    if (m.text.empty() && m.secondText.empty() && m.attachments.empty()) {
        status = "deleted";
    } else if (m.editTimestamp > m.timestamp && !file) {
        // File messages never get this status, even with a later edit time.
        status = "edited";
    }
    out.set_item("status", status);
    out.set_item("isSMS", sms);
    out.set_item("mdsCode", m.deliveryCode);
    out.set_item("mdsInfo", m.deliveryInfo);
    // Must follow the status set above, because it replaces it under the same key.
    if (sms && deliveryFailed(m.deliveryCode)) out.set_item("status", "delivery-failure");
    // The mark itself is included: with the mark at 100, a message of time 100 is read and one of
    // 101 is not.
    out.set_item("read", m.timestamp <= chat->recentMRS().value);
    // One guestId serves both sides; the flags decide whether the receiver or the sender is shown
    // under it.
    out.set_item("sender", partyOf(chat, m.from, (m.flags & kFromGuest) != 0, m.guestId));
    out.set_item("file", file);
    return out;
}

}  // namespace OM::ChatUtils
