#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

namespace phone_call_plugin_detail {

constexpr int kJoined = 2;

// Runs the function on the main thread after a trip through the io thread, while the network client still has
// its UI client at both ends.
void l_post2MainUI(NetClient* netClient, const boost::function<void(NetClient*)>& call) {
    boost::asio::post(netClient->io(), [net = RefObj::Ptr<NetClient>(netClient, true), call] {
        AClient* client = net->uiClient();
        if (!net->isClientAlive(0) || !client) return;
        client->ioPostUICall([net, call] {
            if (net->uiClient()) call(net.get());
        });
    });
}

}  // namespace phone_call_plugin_detail

using namespace phone_call_plugin_detail;

void PhoneCallPlugin::any_AcceptChatCall(NetClient* netClient, const UCC::UserChatID& chatId, bool transfer) {
    l_post2MainUI(netClient, [chatId, transfer](NetClient* net) {
        AChat* chat = net->uiClient()->findByUserChatID(chatId);
        if (!chat) {
            LOGF(Log::PNC, "UCC::UI:: fail get chat %c:%llX:%llX@%llu for accept call",
                 (chatId.cid.w[0] >> 60) == 0 ? 'P' : 'G', static_cast<unsigned long long>(chatId.cid.w[0]),
                 static_cast<unsigned long long>(chatId.cid.w[1]), static_cast<unsigned long long>(chatId.uid));
            return;
        }
        if (transfer)
            chat->tranferCallToThisDevice();
        else
            chat->setCallState(kJoined);
        if (net->plugin() && chat->callInfo()) net->plugin()->uccOnCallUpdated(chat, chat->callInfo());
    });
}

}  // namespace UCC::UI
