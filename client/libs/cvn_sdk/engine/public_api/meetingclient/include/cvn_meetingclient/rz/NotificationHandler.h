#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rz {

// What understands in-call keywords: each handler lists its keywords and binds each to one of its methods.
// Handlers are owned by shared pointers made from their concrete type, so the base needs no virtual destructor.
class NotificationHandler {
public:
    using Tokens = std::vector<std::string>;
    using KeywordFunction = std::function<void(const Tokens&)>;

    virtual std::vector<std::string> getSupportedNotifications() const;
    // Calls the function bound to token 0; a keyword not in the table does nothing.
    virtual void handle(const Tokens& tokens) const;

protected:
    NotificationHandler() = default;
    ~NotificationHandler() = default;
    NotificationHandler(const NotificationHandler&) = delete;
    NotificationHandler& operator=(const NotificationHandler&) = delete;

    // For a handler's own populatingHandler: lists the keyword and binds it.
    void bindKeyword(const std::string& keyword, KeywordFunction function);

    std::vector<std::string> m_supportedNotifications;
    std::map<std::string, KeywordFunction> m_handlers;
};

}  // namespace rz
