#pragma once

namespace UCC::UI {

class AChat;
class ACallInfo;

// A plug-in of the network client that hears of the main session and of calls in chats. The network client
// never deletes it except through uccDestroyNCPlugin. UI thread only.
class NCPlugin {
public:
    virtual ~NCPlugin();
    virtual void uccDestroyNCPlugin();
    virtual void uccOnSessionReady();
    virtual void uccOnCallStarted(AChat* chat, ACallInfo* call);
    virtual void uccOnStartCallFail(AChat* chat, ACallInfo* call);
    virtual void uccOnCallUpdated(AChat* chat, ACallInfo* call);
    virtual void uccOnCallFinished(AChat* chat, ACallInfo* call);
};

}  // namespace UCC::UI
