/*
 * Maps the first token of a notification to the function bound to it, and lists the bound keywords
 * so that a dispatcher can register the handler.
 */
#include "cvn_meetingclient/rz/NotificationHandler.h"

#include <utility>

namespace rz {

std::vector<std::string> NotificationHandler::getSupportedNotifications() const { return m_supportedNotifications; }

void NotificationHandler::handle(const Tokens& tokens) const {
    if (tokens.empty()) return;
    const auto it = m_handlers.find(tokens[0]);
    if (it != m_handlers.end()) it->second(tokens);
}

void NotificationHandler::bindKeyword(const std::string& keyword, KeywordFunction function) {
    m_supportedNotifications.push_back(keyword);
    m_handlers[keyword] = std::move(function);
}

}  // namespace rz
