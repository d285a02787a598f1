/*
 * Answers Chat's search methods without searching: those that start, close or open a search only
 * check for the main thread, and the queries also return undefined. Nothing is kept between calls,
 * so a query after searchInChat answers just as it does before it.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

void Chat::searchInChat(std::string, unsigned, std::string, std::string) { CVN_DCHECK_MAIN_THREAD(); }

void Chat::searchClose(std::string) { CVN_DCHECK_MAIN_THREAD(); }

void Chat::openSearchHistory(std::string, std::string) { CVN_DCHECK_MAIN_THREAD(); }

sciter::value Chat::foundMessagesCount(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::currentFoundMessage(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::currentFoundMessageIndex(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::nextFoundMessage(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::previousFoundMessage(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::textToSearch() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
