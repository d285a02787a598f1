#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A notification (typing, upload, reaction) for the chat model to apply on the UI thread.
class NotificationTask final : public AChatTask {
public:
    explicit NotificationTask(RefObj::Ptr<UCC::ChatNotification>& notification);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    RefObj::Ptr<UCC::ChatNotification> m_notification;
};

}  // namespace UCC::UI
