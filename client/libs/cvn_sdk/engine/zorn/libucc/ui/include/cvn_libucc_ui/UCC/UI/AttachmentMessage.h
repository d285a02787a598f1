#pragma once

#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

// The meta of a message with files: the stored files' ids and links, names, sizes and states. Declared for the
// attachments; not built yet. UI thread only.
class AttachmentMessage final : public AMetaMessage {
public:
    enum AttachmentType : uint32_t { File = 1, Image = 2, Sound = 3 };
    enum ItemStatus : uint32_t { NoStatus = 1, Pending = 3, Ready = 4, Failed = 6 };

    struct ItemInfo {
        std::string previewSid;
        std::string previewPublishURI;
        // The sender's own copy only.
        std::string previewLocalPath;
        uint64_t previewSize = 0;
        uint32_t previewWidth = 0;
        uint32_t previewHeight = 0;
        std::string sid;
        std::string publishURI;
        std::string name;
        // The sender's own copy only.
        std::string localPath;
        uint64_t size = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t duration = 0;
        uint32_t status = NoStatus;
    };

    AttachmentMessage();
    // Reads the message's meta; local paths come from the sender's app data.
    explicit AttachmentMessage(AMessage* message);
    ~AttachmentMessage() override;

    void serialize(std::string& out) const;

    uint32_t type = 0;
    std::string device;
    std::vector<ItemInfo> items;
};

}  // namespace UCC::UI
