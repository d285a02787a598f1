#include "OM/Chat/Chat.h"

#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"

#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

namespace {

using Content = UCC::UI::ASearchRequest::SearchContentType;

// Searching and reading fall back to every content type; closing and opening to none (-1).
int searchedType(const std::string& name) { return Team::ChatUtils::getChatSearchContentType(name, Content::Any); }
int closedType(const std::string& name) { return Team::ChatUtils::getChatSearchContentType(name, -1); }

}  // namespace

sciter::value Chat::foundMessageValue(UCC::UI::AMessage* message) {
    return message ? ChatUtils::toValue(chat.get(), message, true, false) : sciter::value();
}

void Chat::searchInChat(std::string text, unsigned count, std::string contentType, std::string extensionFilter) {
    CVN_DCHECK_MAIN_THREAD();
    searchText = text;
    const int type = searchedType(contentType);
    // Files and links are listed even without a text.
    const bool force = type == Content::File || type == Content::Url;
    chat->search(text, count, type, extensionFilter, force);
}

void Chat::searchClose(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    searchText.clear();
    chat->searchClose(closedType(contentType));
}

void Chat::openSearchHistory(std::string contentType, std::string timestamp) {
    CVN_DCHECK_MAIN_THREAD();
    chat->openSearchHistory(closedType(contentType), Team::ChatUtils::STR2ID(timestamp));
}

sciter::value Chat::foundMessagesCount(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<int>(chat->foundMessagesCount(searchedType(contentType)));
}

sciter::value Chat::currentFoundMessage(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return foundMessageValue(chat->currentFoundMessage(searchedType(contentType)));
}

sciter::value Chat::currentFoundMessageIndex(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<int>(chat->currentFoundMessageIndex(searchedType(contentType)));
}

sciter::value Chat::nextFoundMessage(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return foundMessageValue(chat->nextFoundMessage(searchedType(contentType)));
}

sciter::value Chat::previousFoundMessage(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return foundMessageValue(chat->previousFoundMessage(searchedType(contentType)));
}

sciter::value Chat::textToSearch() {
    CVN_DCHECK_MAIN_THREAD();
    return searchText;
}

}  // namespace OM
