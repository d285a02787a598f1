#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Team {
class TeamChat;
class TeamChatSearchRequest;
}  // namespace Team
namespace UCC::UI {
class AMessage;
}

namespace OM {

// The pictures, files and links of one chat, newest first: a view of the chat's search of one content type that
// leaves out deleted messages. Counts its chat and every message it lists, so a page may hold it past both.
// Main thread only.
class ChatGallery : public sciter::om::asset<ChatGallery> {
public:
    // The chat is not null.
    explicit ChatGallery(Team::TeamChat* chat);
    ~ChatGallery() override;

    sciter::value recordAt(unsigned int index);
    bool fetchRecords(unsigned int count);
    sciter::value indexOfRecordByKey(std::string id);
    sciter::value messageBy(std::string timestamp);
    void searchInChat(std::string text, unsigned int count, std::string contentType, std::string extensions);
    void searchClose(std::string contentType);
    void openSearchHistory(std::string contentType, std::string timestamp);
    void updateMessageList();
    unsigned int recordCount();
    bool mayHaveRecords();

    som_passport_t* asset_get_passport() const override;

private:
    Team::TeamChatSearchRequest* request() const;
    void buildMessageList();
    void refresh();

    RefObj::Ptr<Team::TeamChat> m_chat;
    std::vector<RefObj::Ptr<UCC::UI::AMessage>> m_messages;
    int m_contentType = 0;
};

}  // namespace OM
