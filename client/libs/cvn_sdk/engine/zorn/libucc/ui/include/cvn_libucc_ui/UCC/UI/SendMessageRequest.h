#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

// What a caller asks to send: text, quote or forward, one addressee, files, mentions; it receives the message
// made for it. Built on the caller's stack. UI thread only.
class SendMessageRequest {
public:
    struct FileInfo {
        std::string path;
        std::string name;
        // The first file's kind is the attachment's: 1 file, 2 image, 3 sound.
        uint32_t kind = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t duration = 0;
        std::string previewPath;
        uint32_t previewWidth = 0;
        uint32_t previewHeight = 0;
    };

    SendMessageRequest();
    ~SendMessageRequest();

    void setQuoted(AMessage* message, const std::string& text);
    void addAttachment(const std::string& path, const std::string& name, unsigned kind);
    // Named after the path's file name.
    void addAttachment(const std::string& path, unsigned kind);

    std::string text;
    std::string appMeta;
    RefObj::Ptr<AMessage> quoted;
    std::string quoteText;
    RefObj::Ptr<AMessage> forwarded;
    UCP::ChatID forwardedChatId;
    uint64_t receiverUid = 0;
    std::string receiverGuest;
    int32_t room = -1;
    std::vector<FileInfo> attachments;
    // True: nothing is sent until the upload is committed.
    bool waitUpload = false;
    std::vector<UCP::MessageMention> mentions;
    // The message made for the request.
    RefObj::Ptr<AMessage> message;
};

}  // namespace UCC::UI
