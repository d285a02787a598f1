// Converts message records with arbitrary text, meta, app meta, user data, delivery code and reactions into the
// pages' message value, in list and in gallery order: nothing throws, the value is a map with its identity keys,
// and the reactions are keyed by their codes.
#include "ChatUIFuzzClient.h"
#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The logged-in user is also the first possible sender, so records can be the user's own or
// somebody else's; the 0 entry gives a record without a sender id.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kSenders[] = {kMe, 2002, 3003, 0};

// Cuts the input into fields. Reading past the end gives zeros and empty texts instead of failing,
// so even a one-byte input fills all records, and the position never passes the size.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The first byte is the highest. With only 05 left the result is 0x05000000.
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
    std::string text() {
        const size_t wanted = byte();
        // One byte states the length, cut to what is left: 03 41 42 at the end of the input gives
        // "AB".
        const size_t length = std::min(size - at, wanted);
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

// The order of the reads is the input format: moving or adding one changes what every saved input
// means from that point on.
RefObj::Ptr<Team::TeamChatMessage> record(Reader& in) {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<Team::TeamChatMessage> m(new Team::TeamChatMessage(info));
    // One byte feeds three fields: bits 0 to 2 the low part of both timestamps, bits 3 and 4 the
    // sender, bits 5 to 7 the type. 0x4A gives low part 2, sender 2002 and type 2.
    const uint8_t head = in.byte();
    m->ts = (uint64_t(in.word()) << 32) | (head & 7);
    m->modTs = (uint64_t(in.word()) << 32) | (head & 7);
    m->type = head >> 5;
    m->senderUid = kSenders[(head >> 3) & 3];
    m->flags = in.byte();
    m->deleted = in.byte() & 1;
    m->peerGuestId = in.text();
    m->text = in.text();
    m->meta = in.text();
    // Derived from the meta text, so it has to follow that read; an empty text gets 0 without
    // asking the decoder.
    m->metaType = m->meta.empty() ? 0 : UCC::UI::AMetaMessage::decodeType(m->meta);
    m->altText = in.text();
    m->appMeta = in.text();
    m->userData = in.text();
    m->mds.code = in.text();
    // Up to seven reactions, where the same sender or code may repeat and a code may be 0. The
    // braces below fix the reading order: the sender's byte, then the code's four.
    for (int n = in.byte() & 7; n > 0; --n)
        m->emojis.edit().push_back(UCC::MsgEmoji{kSenders[in.byte() & 3], in.word()});
    return m;
}

// Aborts directly instead of throwing, so a broken rule stops the process at this spot.
void check(const sciter::value& v) {
    if (!v.is_map()) std::abort();
    // Twenty characters fit the largest unsigned 64-bit number in decimal, so both keys need that
    // fixed width even when the record's timestamp is small.
    if (v.get_item("timestamp").get_chars().size() != 20 || v.get_item("id").get_chars().size() != 20) std::abort();
    const sciter::value reactions = v.get_item("reactions");
    // A message may have no reactions at all; once the item exists, "my_reaction" must be a string
    // too, though it may be empty.
    if (reactions.is_undefined()) return;
    if (!reactions.is_map() || !v.get_item("my_reaction").is_string()) std::abort();
    for (const auto& [key, users] : *reactions.map_items()) {
        // A code of 0 must not become a key, and a code without users must not be listed.
        if (key.empty() || key == "0" || !users.is_array() || users.length() == 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a static runs once per process, so later inputs skip this setup.
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size < 1 || size > (1u << 16)) return 0;

    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(kMe, "", false);
        Reader in{data, size};
        // A group, a private chat or a text-message chat.
        const uint8_t kind = in.byte() % 3;
        // A first byte of 4 leaves 1 and makes the private chat with user 2002, who is also one of
        // the possible senders.
        const UCP::ChatID id = kind == 0   ? UCP::ChatID(0x1000000000000077ull, 5)
                               : kind == 1 ? UCP::ChatID(kMe, 2002)
                                           : UCP::ChatID(kMe, (uint64_t(1) << 56) | 15550100);
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, kind == 0 ? 2 : 1));
        RefObj::Ptr<Team::TeamChat> chat(new Team::TeamChat(nullptr, info.get(), client.mainPersona(), nullptr));
        // The three records are read one after another, so a short input leaves the later ones
        // with zeros and empty texts.
        auto previous = record(in);
        auto message = record(in);
        auto next = record(in);
        // Only the middle record is given neighbours; converting the previous one below covers a
        // message without links set here.
        message->prev = previous.get();
        message->next = next.get();
        try {
            check(OM::ChatUtils::toValue(chat.get(), message.get(), true, false));
            check(OM::ChatUtils::toValue(chat.get(), message.get(), false, true));
            check(OM::ChatUtils::toValue(chat.get(), previous.get(), true, false));
            // The result is not looked at: this call only has to return without throwing.
            OM::ChatUtils::getCallMessageInfo(chat.get(), next.get());
        } catch (...) {
            std::abort();
        }
        // Locals end in reverse order, so the next record goes before the message; the links are
        // cleared while both neighbours still exist.
        message->prev = nullptr;
        message->next = nullptr;
        client.destroy();
        client.drain();
    }
    return 0;
}
