#include "OM/Chat/Chat.h"

#include "I18n/Text/Translate.h"
#include "OM/Chat/UIChatUtils.h"
#include "Phone/IPhoneController.h"
#include "Screen/IScreenController.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <string>

namespace OM {

namespace {

UCP::ChatID chatIdOf(Team::TeamChat* chat) { return chat->info() ? chat->info()->info.userChatId.cid : UCP::ChatID(); }

// Removes the chat from the favourites, then leaves and removes the conversation.
void dropChat(Team::TeamChat* chat) {
    chat->setFavorites(false, false);
    chat->drop();
}

}  // namespace

sciter::value Chat::startCall(bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat->isSMS()) {
        // A telephone call asks no question: the phone controller has its own.
        if (auto* phone = ::Phone::getPhone()) phone->startCall(chat->peerPstnNumber());
        return sciter::value();
    }
    if (auto controller = Controllers::getTeamChatController()) {
        // By id, not by object: the action may run after this object went.
        controller->confirmedCall([id = chatIdOf(chat.get()), audio, video] {
            if (auto c = Controllers::getTeamChatController()) c->startCall(id, audio, video);
        });
    }
    return sciter::value();
}

sciter::value Chat::joinCall(bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto controller = Controllers::getTeamChatController()) {
        controller->confirmedCall([id = chatIdOf(chat.get()), audio, video] {
            if (auto c = Controllers::getTeamChatController()) c->acceptCall(id, audio, video);
        });
    }
    return sciter::value();
}

std::function<std::shared_ptr<::Screen::IScreenController>()> Chat::screenCommands;

sciter::value Chat::drop(bool confirm) {
    CVN_DCHECK_MAIN_THREAD();
    if (!confirm) {
        dropChat(chat.get());
        return sciter::value();
    }
    auto screen = screenCommands ? screenCommands() : nullptr;
    if (!screen) return sciter::value();
    // The answer may come after the pages let this object go: the box keeps the chat record itself.
    screen->confirmWithTitle(I18n::tr("Are you sure you want to delete this conversation?"),
                             I18n::tr("Delete conversation"), [held = chat](const std::string& answer) {
                                 if (answer == "yes") dropChat(held.get());
                             });
    return sciter::value();
}

sciter::value Chat::call() {
    CVN_DCHECK_MAIN_THREAD();
    auto* info = chat->callInfo();
    return info ? ChatUtils::toValue(chat.get(), info) : sciter::value();
}

}  // namespace OM
