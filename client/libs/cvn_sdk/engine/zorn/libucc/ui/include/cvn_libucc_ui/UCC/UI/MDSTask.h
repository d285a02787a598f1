#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// A message's delivery status: the texts and time the chat's message store applies on the UI thread.
class MDSTask final : public AChatTask {
public:
    explicit MDSTask(UCC::MDSNotification& notification);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

    uint64_t messageTime() const { return m_messageTime; }
    uint64_t statusTime() const { return m_statusTime; }
    const std::string& statusCode() const { return m_statusCode; }
    const std::string& statusInfo() const { return m_statusInfo; }

private:
    uint64_t m_messageTime;
    uint64_t m_statusTime;
    std::string m_statusCode;
    std::string m_statusInfo;
};

}  // namespace UCC::UI
