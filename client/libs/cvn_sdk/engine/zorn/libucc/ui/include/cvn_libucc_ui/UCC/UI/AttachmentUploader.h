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
// they are stored. Parts run one after another, each preview before its file; the first failure commits the
// message as failed. The io hooks run on the chat io thread, the rest on the main thread.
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
    // The transaction whose message the files belong to.
    TransactionAction* action() const { return m_action.get(); }
    // Main thread: where the upload stands. The items as this uploader sends them (their sizes and preview sizes),
    // the item being sent, whether its preview is the part in flight, and the bytes of that part sent so far.
    const AttachmentMessage& items() const { return m_meta; }
    uint32_t currentItem() const { return m_current; }
    bool sendingPreview() const { return m_previewPhase; }
    uint64_t currentBytes() const { return m_currentBytes; }

    using RefObj::addRef;
    using RefObj::releaseRef;

protected:
    ~AttachmentUploader() override;

    void onUploadError(uint32_t kind, int32_t code, const std::string& text) override;
    void onUploadStateChanged(uint32_t oldState) override;
    void onUploadProgress(uint64_t sent) override;

private:
    bool clientAlive() const;
    template <class F>
    void toUI(F step);
    void startCurrentPart();
    void ui_onUploadError(uint32_t kind, int32_t code, const std::string& text);
    void ui_onUploadProgress(uint64_t sent, int64_t bodyLength);
    void ui_onUploadStateChanged(uint32_t newState, uint32_t oldState, const std::string& sid, const std::string& link);
    void commitOk();
    void commitFail();
    void doCommit();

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
    // The file bytes of the current part; the rest of its body is overhead.
    uint64_t m_partSize = 0;
    bool m_busy = false;
    bool m_committed = false;
};

}  // namespace UCC::UI
