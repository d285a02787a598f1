#pragma once

#include <string>

namespace UCC {
class GroupChatImpl;
}

namespace UCC::UI {

// A chat's title, description and app meta (a JSON object whose string member "description" carries the
// description). A plain value.
class ChatProfile {
public:
    void setTitleAndAppMeta(const std::string& title, const std::string& appMeta);
    // The description from the app meta; empty when there is none or the meta does not parse.
    void parseAppMeta();
    // Writes the description into the app meta, keeping its other members.
    void rebuildMeta();
    // Takes the other's title and description, and its app meta when that is not empty; true when anything
    // changed.
    bool sync(const ChatProfile& other);
    void swap(ChatProfile& other);
    // Title and app meta of the chat client's room, the description derived again; true when either changed.
    bool syncWithUCCChat(const UCC::GroupChatImpl& room);

    std::string title;
    std::string description;
    std::string appMeta;
};

}  // namespace UCC::UI
