#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace Controllers {
class ITeamChatController;
}
namespace UCC::UI {
class AUser;
}

namespace OM {

// A user found by a chat search who has no private chat among the results: answers what the chat list asks of a
// chat, and turns into a favourite private chat on request. Keeps its user counted. Main thread only.
class ChatContactProxy : public sciter::om::asset<ChatContactProxy> {
public:
    // The user is not null.
    ChatContactProxy(UCC::UI::AUser* user, std::weak_ptr<Controllers::ITeamChatController> controller);
    ~ChatContactProxy() override;

    void addToFavorites();
    bool trueStub();
    bool falseStub();
    sciter::value arrayStub();
    sciter::value valueStub();
    std::string id();
    sciter::value name();
    sciter::value peerUser();

    som_passport_t* asset_get_passport() const override;

private:
    RefObj::Ptr<UCC::UI::AUser> m_user;
    std::weak_ptr<Controllers::ITeamChatController> m_controller;
};

}  // namespace OM
