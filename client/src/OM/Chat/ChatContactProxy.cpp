/*
 * Presents a plain user to script as if it were a chat. The passport at the end maps the chat
 * property names to getters, which read the user's info or give a fixed answer. The one action,
 * adding to favourites, goes through the team-chat controller and does nothing once that is gone.
 * The user's info may be missing, so it is tested before it is read.
 */
#include "OM/Chat/ChatContactProxy.h"

#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

// The controller is only watched, so a proxy left in a page does not keep it alive.
ChatContactProxy::ChatContactProxy(UCC::UI::AUser* user, std::weak_ptr<Controllers::ITeamChatController> controller)
    : m_user(user, true), m_controller(std::move(controller)) {}

// Defined here, where AUser is a complete type; the header only declares it.
ChatContactProxy::~ChatContactProxy() = default;

void ChatContactProxy::addToFavorites() {
    CVN_DCHECK_MAIN_THREAD();
    // The lock keeps the controller alive until the method returns.
    auto controller = m_controller.lock();
    if (!controller || !m_user->info()) return;
    // Opens the user's private chat, made first when there is none.
    if (Team::TeamChat* chat = controller->startPrivateChat(m_user->info()->uid())) chat->setFavorites(true, true);
}

// Serves both isContact and isPrivate, so a change here changes both.
bool ChatContactProxy::trueStub() {
    CVN_DCHECK_MAIN_THREAD();
    return true;
}

bool ChatContactProxy::falseStub() {
    CVN_DCHECK_MAIN_THREAD();
    return false;
}

// The member list is an empty array, not undefined, so a page can walk it without a test.
sciter::value ChatContactProxy::arrayStub() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value::make_array();
}

sciter::value ChatContactProxy::valueStub() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value();
}

// The user's id, not a chat's, so it does not match what Chat::id gives for a chat with the same
// user.
std::string ChatContactProxy::id() {
    CVN_DCHECK_MAIN_THREAD();
    return m_user->info() ? Team::ChatUtils::UID_2_STR(m_user->info()->uid()) : std::string();
}

sciter::value ChatContactProxy::name() {
    CVN_DCHECK_MAIN_THREAD();
    // Without info the name stays as constructed and is still turned into a value.
    Team::TeamChat::Name name;
    if (m_user->info()) name.main = m_user->info()->info.displayName;
    return ChatUtils::toValue(name);
}

sciter::value ChatContactProxy::peerUser() {
    CVN_DCHECK_MAIN_THREAD();
    return ChatUtils::toValue(m_user.get());
}

som_passport_t* ChatContactProxy::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Static, so it is built on the first call and shared by the proxies; it holds only names and
    // method pointers, no object's state.
    static sciter::om::passport_def def("ChatContactProxy",
                                        {
                                            method<&ChatContactProxy::addToFavorites>("addToFavorites"),
                                        },
                                        {
                                            ro_property<&ChatContactProxy::trueStub>("isContact"),
                                            ro_property<&ChatContactProxy::id>("id"),
                                            ro_property<&ChatContactProxy::name>("name"),
                                            ro_property<&ChatContactProxy::falseStub>("isGroup"),
                                            ro_property<&ChatContactProxy::trueStub>("isPrivate"),
                                            ro_property<&ChatContactProxy::falseStub>("isRoom"),
                                            ro_property<&ChatContactProxy::falseStub>("isSMS"),
                                            ro_property<&ChatContactProxy::falseStub>("isConference"),
                                            ro_property<&ChatContactProxy::arrayStub>("members"),
                                            ro_property<&ChatContactProxy::valueStub>("recentMessage"),
                                            ro_property<&ChatContactProxy::peerUser>("peerUser"),
                                        });
    return def.get();
}

}  // namespace OM
