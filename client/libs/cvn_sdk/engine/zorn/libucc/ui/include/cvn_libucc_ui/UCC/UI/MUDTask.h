#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A message's user data changed: the chat's message takes the new text on the UI thread.
class MUDTask final : public AChatTask {
public:
    explicit MUDTask(RefObj::Ptr<UCC::MessageUserData>& userData);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    RefObj::Ptr<UCC::MessageUserData> m_userData;
};

}  // namespace UCC::UI
