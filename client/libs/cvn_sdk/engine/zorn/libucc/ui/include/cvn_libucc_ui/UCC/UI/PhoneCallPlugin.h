#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"

#include <boost/function.hpp>

namespace UCC::UI {

class APhoneCallManager;
class NetClient;

// Shows every chat call to the phone-call manager as a phone call, and carries the answer of such a call back
// to its chat. Installed only beside a phone-call manager. UI thread only.
class PhoneCallPlugin final : public NCPlugin {
public:
    explicit PhoneCallPlugin(APhoneCallManager* manager);
    ~PhoneCallPlugin() override;

    void uccOnCallStarted(AChat* chat, ACallInfo* call) override;
    void uccOnStartCallFail(AChat* chat, ACallInfo* call) override;
    void uccOnCallUpdated(AChat* chat, ACallInfo* call) override;
    void uccOnCallFinished(AChat* chat, ACallInfo* call) override;

    void postPCMCall(const boost::function<void(APhoneCallManager*)>& event);
    static void any_AcceptChatCall(NetClient* netClient, const UCC::UserChatID& chatId, bool transfer);

private:
    RefObj::Ptr<APhoneCallManager> m_manager;
};

}  // namespace UCC::UI
