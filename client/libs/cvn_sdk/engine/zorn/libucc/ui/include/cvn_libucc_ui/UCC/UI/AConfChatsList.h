#pragma once

#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"

namespace UCC::UI {

// The UI client's conference chats: a list that loads recent chats of the conference kind. UI thread only.
class AConfChatsList : public BaseChatsList {
public:
    explicit AConfChatsList(NetClient* netClient);
};

}  // namespace UCC::UI
