// Reads arbitrary text as a received message's attachment meta; what it read writes a meta that reads back to the
// same items (an unnamed item that moves into the root takes the message's text as its name).
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
    message->meta = std::string(reinterpret_cast<const char*>(data), size);
    message->text = "caption";
    UCC::UI::AttachmentMessage read(message.get());
    std::string written;
    read.serialize(written);
    message->meta = written;
    UCC::UI::AttachmentMessage again(message.get());
    if (again.items.size() != read.items.size() || again.type != read.type || again.device != read.device) std::abort();
    for (size_t i = 0; i < read.items.size(); ++i) {
        const auto& a = read.items[i];
        const auto& b = again.items[i];
        if (a.sid != b.sid || (!a.name.empty() && a.name != b.name) || a.size != b.size || a.status != b.status ||
            a.previewSid != b.previewSid || a.publishURI != b.publishURI)
            std::abort();
    }
    return 0;
}
