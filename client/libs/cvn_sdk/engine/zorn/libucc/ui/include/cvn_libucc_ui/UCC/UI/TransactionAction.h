#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessageAction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

// Sends a message whose files are still uploading as a chat transaction, committed when the upload ends; the
// upload is announced to the chat meanwhile.
class TransactionAction final : public ChatMessageAction {
public:
    // uploadNotify: announce the upload's progress and end to the chat.
    TransactionAction(AChat* chat, AMessage* message, bool uploadNotify);
    ~TransactionAction() override;

    void doExec(UCC::BaseChat* chat) override;
    bool tryUproveByHistory(const TextMessageInfo& info) override;
    void setNewText(const std::string& text) override;
    void setNewMeta(const std::string& meta) override;
    void setNewAppMeta(const std::string& appMeta) override;
    void setNewAltText(const std::string& altText) override;
    void setNewMentions(const std::vector<UCP::MessageMention>& mentions) override;

    // Once, before the action is queued.
    void init(const std::string& altText, const std::string& meta, const std::string& commitMeta);
    void commit(const std::string& meta, bool ok);
    void onUploadProgress(uint64_t completed, uint64_t total);
    void onStatus(const UCC::ProgressStatus& status);
    AMessage* message() const { return m_message.get(); }

    static const char* const s_className;
    // Upload notices go at most this often, except the last one.
    static constexpr uint64_t kProgressIntervalMs = 3000;

private:
    RefObj::Ptr<AMessage> m_message;
    std::string m_sentMeta;
    std::string m_sentCommitMeta;
    std::string m_commitMeta;
    bool m_waitUpload = false;
    bool m_committed = false;
    std::string m_uuid;
    uint64_t m_lastProgressMs = 0;
    // The monotonic clock starts at the process's start: a first report is never held back by it.
    bool m_progressSent = false;
};

}  // namespace UCC::UI
