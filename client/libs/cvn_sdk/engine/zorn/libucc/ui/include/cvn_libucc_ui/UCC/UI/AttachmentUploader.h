#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_cvn4d/CVN4D/SCUploader.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

class NetClient;

// Uploads the files of one outgoing message, previews first, and completes the message's transaction when
// they are stored. Declared for the attachments; not built yet.
class AttachmentUploader : private CVN4D::SCUploader {
public:
    struct FileInfo {
        std::string path;
        std::string previewPath;
        std::string name;
        uint32_t type = 0;
    };

    AttachmentUploader(NetClient* netClient, TransactionAction* action);

    // Main thread.
    void start(const SendMessageRequest& request);
    void abort();

protected:
    ~AttachmentUploader() override;

    void onUploadError(uint32_t kind, int32_t code, const std::string& text) override;
    void onUploadStateChanged(uint32_t oldState) override;
    void onUploadProgress(uint64_t sent) override;

private:
    RefObj::Ptr<NetClient> m_netClient;
    RefObj::Ptr<TransactionAction> m_action;
    AttachmentMessage m_meta;
    std::vector<FileInfo> m_files;
    uint32_t m_current = 0;
    // The current attachment's preview goes first.
    bool m_previewPhase = true;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    uint64_t m_currentBytes = 0;
};

}  // namespace UCC::UI
