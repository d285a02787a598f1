/*
 * Turns chat call events into phone call manager events, and answers chat calls on request. The
 * call handlers run on the main thread, copy what they need from the chat and the invite, and hand
 * a closure to postPCMCall, which passes through the network client's io thread and returns to the
 * UI side by way of the manager. Answering takes a similar round trip through l_post2MainUI and
 * ends by feeding the changed call into uccOnCallUpdated, so the manager hears of it by the same
 * path as of other call changes.
 */
#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

namespace phone_call_plugin_detail {

constexpr int kJoined = 2;
constexpr uint32_t kRingingStatus = 2;
constexpr uint32_t kInProgressStatus = 3;
constexpr uint64_t kIncoming = 1;
constexpr uint64_t kOutgoing = 2;

// The first number of the persona's own profile.
std::string ownNumber(APersona* persona) {
    // A missing persona, user, info or number gives an empty string in each case, so a caller
    // can't tell them apart.
    AUser* user = persona ? persona->user() : nullptr;
    if (!user || !user->info()) return {};
    UserProfile profile(user->info()->info.profile);
    return profile.phoneNumbers.empty() ? std::string() : profile.phoneNumbers.front().e164;
}

// Runs the function on the main thread after a trip through the io thread, while the network client still has
// its UI client at both ends.
void l_post2MainUI(NetClient* netClient, const boost::function<void(NetClient*)>& call) {
    boost::asio::post(netClient->io(), [net = RefObj::Ptr<NetClient>(netClient, true), call] {
        AClient* client = net->uiClient();
        if (!net->isClientAlive(0) || !client) return;
        // The raw client pointer is used only inside the io handler. The second closure asks the
        // network client again, because the UI client may be gone by the time it runs.
        client->ioPostUICall([net, call] {
            if (net->uiClient()) call(net.get());
        });
    });
}

}  // namespace phone_call_plugin_detail

using namespace phone_call_plugin_detail;

PhoneCallPlugin::PhoneCallPlugin(APhoneCallManager* manager) : m_manager(manager, true) {}

PhoneCallPlugin::~PhoneCallPlugin() = default;

void PhoneCallPlugin::uccOnCallStarted(AChat* chat, ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::ConfInvite* invite = call ? call->invite() : nullptr;
    if (!chat || !invite) return;
    const uint32_t userState = call->userCallState();
    const bool joined = userState == uint32_t(kJoined);
    const bool alert = joined || invite->inviteFlag;
    // Ringing needs all four signs to be absent: another's invite with user state 0 and mudValue 0
    // gives 2. A user state of 1 already gives 3, although joined stays false.
    const uint32_t status =
        (joined || invite->mine || userState != 0 || call->mudValue() != 0) ? kInProgressStatus : kRingingStatus;
    const UCC::UserChatID& id = chat->info()->id();
    TCCCallInfo::TCCInfo conference;
    conference.parse(invite->details);
    // The record's texts view these until the info has copied them.
    const std::string localNumber = ownNumber(chat->persona());
    const std::string remoteAddress = "chat:" + UCC::ucid2str(id);
    const std::string remoteName = chat->displayName();
    const std::string key = chat->persona() ? chat->persona()->channelToken() : std::string();
    UCP::EPhoneCallInfo body;
    body.packed48 = invite->mine ? kOutgoing : kIncoming;
    body.text120 = Utils::EString(localNumber);
    body.text134 = Utils::EString(remoteAddress);
    body.text135 = Utils::EString(remoteName);
    body.text136 = Utils::EString(conference.confSbc);
    body.text137 = Utils::EString(conference.confDid);
    body.text131 = Utils::EString(conference.accessCode);
    body.text140 = Utils::EString(conference.pin);
    body.text138 = Utils::EString(key);
    // The info is reference counted and shared with the closure, because the event runs after this
    // method and its local strings are gone.
    RefObj::Ptr<PhoneCallInfo> info(new PhoneCallInfo(invite->callId, id.uid, body));
    postPCMCall(
        [info, status, joined, alert](APhoneCallManager* m) { m->onChatCallInfo(info.get(), status, joined, alert); });
}

// Start and update share one path: the manager gets a full new snapshot each time, under the same
// callId.
void PhoneCallPlugin::uccOnCallUpdated(AChat* chat, ACallInfo* call) { uccOnCallStarted(chat, call); }

void PhoneCallPlugin::uccOnStartCallFail(AChat* chat, ACallInfo*) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    // The failure is reported by chat id, since the call argument is not used. The id is captured
    // by value, so the closure needs nothing from the chat later.
    postPCMCall([id = chat->info()->id()](APhoneCallManager* m) { m->onStartChatCallFailed2(id); });
}

void PhoneCallPlugin::uccOnCallFinished(AChat*, ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::ConfInvite* invite = call ? call->invite() : nullptr;
    if (!invite) return;
    postPCMCall([id = invite->callId](APhoneCallManager* m) { m->onChatCallFinished(id); });
}

// The manager must have a network client here, as it is used at once. The closure holds references
// to both, so they outlive the trip; if the client is no longer alive on the io thread, the event
// is dropped silently.
void PhoneCallPlugin::postPCMCall(const boost::function<void(APhoneCallManager*)>& event) {
    NetClient* netClient = m_manager->netClient();
    boost::asio::post(netClient->io(), [net = RefObj::Ptr<NetClient>(netClient, true), manager = m_manager, event] {
        if (!net->isClientAlive(0)) return;
        manager->ioPostUICall([manager, event] { event(manager.get()); });
    });
}

void PhoneCallPlugin::any_AcceptChatCall(NetClient* netClient, const UCC::UserChatID& chatId, bool transfer) {
    l_post2MainUI(netClient, [chatId, transfer](NetClient* net) {
        // The chat is made on demand: the call may be answered before its chat was ever opened here.
        AChat* chat = net->uiClient()->requestUserChat(chatId);
        if (!chat) {
            // The letter is P when the top four bits of the id's first word are zero and G
            // otherwise: a word starting 0x01 gives P, one starting 0x10 gives G.
            LOGF(Log::PNC, "UCC::UI:: fail get chat %c:%llX:%llX@%llu for accept call",
                 (chatId.cid.w[0] >> 60) == 0 ? 'P' : 'G', static_cast<unsigned long long>(chatId.cid.w[0]),
                 static_cast<unsigned long long>(chatId.cid.w[1]), static_cast<unsigned long long>(chatId.uid));
            return;
        }
        if (transfer)
            chat->tranferCallToThisDevice();
        else
            chat->setCallState(kJoined);
        // Without a plugin or a call info the state change above still stands, but the manager is
        // not told of it from here.
        if (net->plugin() && chat->callInfo()) net->plugin()->uccOnCallUpdated(chat, chat->callInfo());
    });
}

}  // namespace UCC::UI
