#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// A persona of the chat UI model: it becomes ready once its channel is ready and its history has caught up
// with the login, and then tells the io side and the UI client. UI thread only.
class APersona : public BasePersona {
public:
    APersona(NetClient* netClient, uint64_t uid);

    virtual void onReady();
    // The application's persona makes its chats list; none here. The caller takes the one reference.
    virtual BaseChatsList* createChatsList();

    void init();
    void onClientConnected();
    // The text that comes with the channel (for the main channel the connection password) is kept only while
    // the client has a phone-call manager, whose chat calls carry it.
    void onChannelReady(uint32_t channel, const std::string& text);
    const std::string& channelToken() const { return m_channelToken; }
    // True when nothing needs to be synchronised; otherwise one history sync request is sent.
    bool doSync();
    void onSyncProgress(const UCC::ProgressStatus& status);
    void setReadyTrue();
    void onClientDisconnected();
    void dbg_showInfo(std::string& text) const;

    BaseChatsList* chatsList() const { return m_chatsList.get(); }

private:
    RefObj::Ptr<BaseChatsList> m_chatsList;
    std::string m_channelToken;
};

}  // namespace UCC::UI
