/*
 * Carries a chat's draft between the script's map and the chat's DraftInfo, using the same four
 * keys both ways. The two message times cross as text and are converted here.
 */
#include "OM/Chat/Chat.h"

#include "Teamchat/Chats/ChatUtils.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

namespace {

std::string draftText(const sciter::value& map, const char* key) {
    std::string text;
    sciter::getter(map.get_item(key), &text);
    return text;
}

}  // namespace

sciter::value Chat::updateDraft(sciter::value draft) {
    CVN_DCHECK_MAIN_THREAD();
    if (draft.is_null()) {
        // Asked before clearDraft, which takes the draft away: the message being edited is let go
        // only if there was a draft to drop.
        if (chat->draft()) chat->editingMessage = nullptr;
        chat->clearDraft();
        return {};
    }
    Team::TeamChat::DraftInfo info;
    info.message = draftText(draft, "message");
    // Read like every id, so that a bad one is logged, but the chat stamps the draft itself.
    Team::ChatUtils::STR2ID(draftText(draft, "timestamp"));
    info.replyMessageFragment = draftText(draft, "replyMessageFragment");
    info.replyMessageTimestamp = Team::ChatUtils::STR2ID(draftText(draft, "replyMessageTimestamp"));
    chat->updateDraft(info);
    return {};
}

sciter::value Chat::draft() {
    CVN_DCHECK_MAIN_THREAD();
    const Team::TeamChat::DraftInfo* d = chat->draft();
    // No draft reads as undefined, while a draft with an empty message still gives a map.
    if (!d) return {};
    sciter::value out = sciter::value::make_map();
    out.set_item("message", d->message);
    out.set_item("timestamp", Team::ChatUtils::ID2STR(d->timestamp));
    out.set_item("replyMessageFragment", d->replyMessageFragment);
    out.set_item("replyMessageTimestamp", Team::ChatUtils::ID2STR(d->replyMessageTimestamp));
    return out;
}

}  // namespace OM
