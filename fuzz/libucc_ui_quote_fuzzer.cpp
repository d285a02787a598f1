// Reads arbitrary text as the meta of a received message: the quote read from it, and the metas that a quote of it
// and a forward of it write, whose stamps and senders read back as written.
#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ForwardedMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Aborts when the text is not one JSON object.
void parse(JSON::Object& object, const std::string& text) {
    try {
        object.parse(Utils::EString(text.data(), uint32_t(text.size())));
    } catch (const Exception&) {
        std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Join;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
    message->ts = 0x1234567800000009ull + size;
    message->senderUid = 2002;
    message->meta = text;
    message->altText = "alt";
    message->peerName = text.substr(0, 64);
    message->peerGuestId = text.substr(0, 16);
    message->flags = size % 3 == 0 ? UCC::UI::AMessage::FromGuest : 0;

    UCC::UI::QuoteMessage read(message.get());
    if (!read.text.empty() && read.text != "alt") std::abort();

    std::string quote;
    UCC::UI::QuoteMessage::serialize(quote, message.get(), nullptr);
    JSON::Object q;
    parse(q, quote);
    if (q.u64("sentTS", 0) != message->ts) std::abort();
    if (!(message->flags & UCC::UI::AMessage::FromGuest) && q.u64("fromUID", 0) != 2002) std::abort();

    std::string forward;
    UCC::UI::ForwardedMessage::serialize(forward, message.get(), UCP::ChatID(1, 2), nullptr);
    JSON::Object f;
    parse(f, forward);
    const JSON::Object* origin = f.object("forward");
    if (!origin || origin->u64("msg_ts", 0) != message->ts) std::abort();
    return 0;
}
