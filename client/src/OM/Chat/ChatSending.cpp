#include "OM/Chat/Chat.h"

#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "OM/Chat/UIChatUtils.h"
#include "Screen/Boxes/ModalBox.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatController/ITeamChatController.h"
#include "async/Tasks/Tasks.h"

#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace OM {

namespace {

constexpr size_t kMaxTextBytes = 10000;
constexpr size_t kHistoryWalkBound = size_t(1) << 20;

std::string textOf(const sciter::value& v) {
    std::string text;
    sciter::getter(v, &text);
    return text;
}

std::string itemText(const sciter::value& map, const char* key) { return textOf(map.get_item(key)); }

UCC::UI::AMessage* inHistory(Team::TeamChat& chat, uint64_t ts) { return chat.messages().history().findMessage(ts); }

bool historyHolds(Team::TeamChat& chat, const UCC::UI::AMessage* message) {
    size_t walked = 0;
    for (const UCC::UI::AMessage* m = chat.messages().history().last; m && walked < kHistoryWalkBound;
         m = m->prev, ++walked)
        if (m == message) return true;
    return false;
}

// The reaction code the pages give as hexadecimal text, as strtoull reads it; none for a text without hexadecimal
// digits or a number wider than 64 bits.
std::optional<uint64_t> hexCode(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t code = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        if (code >> 60) return std::nullopt;
        const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
        code = (code << 4) | uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0) return std::nullopt;
    return code;
}

void showTooLongBox() {
    async::post([] {
        auto screen = Screen::getScreen();
        if (!screen) return;
        screen->showModalBox(Screen::ModalBox("The text entered exceeds the maximum length. The message won't be sent.",
                                              Screen::ScreenController::displayName, Screen::ModalBox::ok, {}, 0));
    });
}

// The local participant's room while the conference has breakout rooms open; the main room is 0.
std::optional<int32_t> openRoom() {
    const auto meeting = Meeting::getMeetingController();
    Meeting::IConference* conference = meeting ? meeting->getConference() : nullptr;
    const auto rooms = conference ? conference->getRooms() : nullptr;
    if (!rooms || rooms->getOpenedRooms().empty()) return std::nullopt;
    return std::max(0, conference->getRoom());
}

void announce(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (auto controller = Controllers::getTeamChatController()) controller->notifyMessageChange(chat, message, true);
}

}  // namespace

UCC::UI::AMessage* Chat::currentEditingMessage() {
    if (chat->editingMessage && !historyHolds(*chat, chat->editingMessage.get())) chat->editingMessage = nullptr;
    return chat->editingMessage.get();
}

sciter::value Chat::sendMessage(sciter::value message) {
    CVN_DCHECK_MAIN_THREAD();
    const bool isNew = itemText(message, "status") == "new";
    const std::string text = itemText(message, "text");
    if (text.size() > kMaxTextBytes) {
        showTooLongBox();
        return {};
    }
    if (!isNew) {
        chat->editMessage(Team::ChatUtils::STR2ID(itemText(message, "timestamp")), text);
        return {};
    }

    UCC::UI::SendMessageRequest request;
    request.text = text;
    const sciter::value quote = message.get_item("quote");
    if (!quote.is_undefined()) {
        const std::string quoteText = itemText(quote, "textFull");
        if (UCC::UI::AMessage* quoted = inHistory(*chat, Team::ChatUtils::STR2ID(itemText(quote, "timestamp"))))
            request.setQuoted(quoted, quoteText);
    }
    const sciter::value attachments = message.get_item("attachments");
    if (attachments.is_array()) {
        for (size_t i = 0; i < attachments.length(); ++i) {
            const std::string path = itemText(attachments.get_item(i), "path");
            if (!path.empty()) request.addAttachment(path, 1);
        }
    }

    const Team::ChatAttendee& to = currentSelectedAttendee();
    if (to.member && to.member->user) {
        request.receiverUid = to.member->user->uid();
    } else if (to.guest) {
        request.receiverGuest = to.guest->info ? to.guest->info->identifier() : std::string();
    } else if (const auto room = openRoom()) {
        request.room = *room;
    }
    chat->sendMessage(request);
    return ChatUtils::toValue(chat.get(), request.message.get(), false, false);
}

bool Chat::deleteMessage(sciter::value message) {
    CVN_DCHECK_MAIN_THREAD();
    return chat->deleteMessage(Team::ChatUtils::STR2ID(itemText(message, "timestamp")));
}

sciter::value Chat::sendTypingNotification(int seconds) {
    CVN_DCHECK_MAIN_THREAD();
    // A negative count announces nothing, as 0 does.
    chat->meTyping(uint32_t(std::max(0, seconds)));
    return {};
}

sciter::value Chat::setEditingMessage(std::string messageId) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t ts = Team::ChatUtils::STR2ID(messageId);
    UCC::UI::AMessage* found = ts ? inHistory(*chat, ts) : nullptr;
    const RefObj::Ptr<UCC::UI::AMessage> previous(currentEditingMessage(), true);
    chat->editingMessage = RefObj::Ptr<UCC::UI::AMessage>(found, true);
    if (previous) announce(chat.get(), previous.get());
    if (found) announce(chat.get(), found);
    return found ? ChatUtils::toValue(chat.get(), found, true, false) : sciter::value();
}

sciter::value Chat::reactToMessage(sciter::value message, sciter::value code) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::UI::AMessage* target = inHistory(*chat, Team::ChatUtils::STR2ID(itemText(message, "timestamp")));
    if (!target) return {};
    const std::optional<uint64_t> parsed = hexCode(textOf(code));
    if (!parsed) return {};
    const uint32_t low = uint32_t(*parsed);
    if (int32_t(low) < 0) return {};
    chat->setMsgEmoji(target, low);
    announce(chat.get(), target);
    return {};
}

sciter::value Chat::recentMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return ChatUtils::toValue(chat.get(), chat->recentMessage(), true, false);
}

sciter::value Chat::recentEditableMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return ChatUtils::toValue(chat.get(), chat->recentEditableMessage(), true, false);
}

sciter::value Chat::editingMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return ChatUtils::toValue(chat.get(), currentEditingMessage(), true, false);
}

}  // namespace OM
