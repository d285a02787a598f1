// Builds a received chat packet from arbitrary header and body bytes, then runs its class's readers and walks
// its key-value body entry by entry and record by record.
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/BaseProtocol.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace UCP::PKT;

// Aborts instead of throwing, because the callers catch exceptions as ordinary refusals of bad
// input and would hide a broken rule.
void check(bool ok) {
    if (!ok) std::abort();
}

// Requires a view that a reader returned to lie wholly within the packet's own buffer. An empty
// view passes whatever its pointer is, null included, since nothing will be read through it.
void checkView(const BasePacket* packet, const void* data, uint32_t size) {
    if (size == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    check(p >= packet->bufferData() && p + size <= packet->bufferData() + packet->bufferSize());
}

// Every walk consumes at least four bytes a step.
void walk(const KVPacket* packet, bool records) {
    // The bound is taken before the first step, from the bytes then remaining: 40 bytes allow 11
    // steps. An iterator that stops advancing therefore aborts instead of looping forever. The
    // records flag selects nextReq over next as the way forward, while the reading of each entry
    // stays the same.
    KVPacket::Iterator it(packet);
    const uint32_t bound = it.remain() / 4 + 1;
    uint32_t steps = 0;
    for (; it.isValid(); records ? it.nextReq() : it.next()) {
        check(++steps <= bound);
        switch (it.type()) {
            case KV_SHORT_STR:
            case KV_LONG_STR: {
                // Strings come back as a pointer and a size, so they need the bounds check; the
                // numeric cases below only have to be read without harm.
                Utils::EConstData data;
                it.getData(data);
                checkView(packet, data.data, data.size);
                break;
            }
            case KV_U32:
                it.u32();
                break;
            case KV_S32:
                it.i32();
                break;
            case KV_U64:
                it.u64();
                break;
            case KV_S64:
                it.i64();
                break;
            case KV_CHATID: {
                UCP::ChatID id;
                it.cid(id);
                break;
            }
            case KV_USER_DATA_INFO: {
                uint32_t kind;
                uint64_t value;
                it.userDataInfo(kind, value);
                break;
            }
            // An entry of another type is not read, but the loop still has to step past it within
            // the bound.
            default:
                break;
        }
    }
}

// Picks the readers by the packet's command. The static casts hold only if the packet was created
// as the class belonging to that command, so a new case must name the class that createPacket
// makes for it. Exceptions are left to the caller, which takes them as a refused body.
void readers(BasePacket* packet) {
    switch (packet->command()) {
        case Error::kCommand: {
            uint32_t code = 0;
            Utils::EString text;
            static_cast<Error*>(packet)->parse(code, text);
            checkView(packet, text.data(), text.size());
            break;
        }
        case Ping::kCommand: {
            auto* ping = static_cast<Ping*>(packet);
            ping->timeStamp();
            // The flags already in the packet are kept and IS_ANSWER is added, so the setter is
            // run on whatever value arrived.
            ping->setAnswerFlags(ping->answerFlags() | Ping::IS_ANSWER);
            break;
        }
        case ClientStatus::kCommand: {
            RefObj::Ptr<UCC::ContactStatus> status(new UCC::ContactStatus());
            UCC::loadContactStatus(*status, static_cast<ClientStatus*>(packet));
            break;
        }
        case RoomJoin::kCommand: {
            auto* join = static_cast<RoomJoin*>(packet);
            join->flagWord();
            join->replacedMember();
            join->version();
            break;
        }
        case RoomUpdate::kCommand: {
            Utils::EString title, meta;
            static_cast<RoomUpdate*>(packet)->parse(title, meta);
            break;
        }
        case ChatMessage::kCommand:
        case NotifyMessage::kCommand: {
            UCP::EChatMessage message;
            message.load(static_cast<AMessage*>(packet));
            checkView(packet, message.reactions.data, message.reactions.size);
            // A reaction takes 12 bytes and a mention 16. The division drops an incomplete tail,
            // so 30 bytes of reactions must give exactly 2 items, and 40 bytes of mentions also 2.
            check(UCC::readReactions(message.reactions).size() == message.reactions.size / 12);
            check(UCC::readMentions(message.mentions).size() == message.mentions.size / 16);
            break;
        }
        case CnfInvite::kCommand: {
            UCP::EConfInvite invite;
            invite.load(static_cast<KVPacket*>(packet));
            static_cast<CnfInvite*>(packet)->inviteFlag();
            break;
        }
        case UserData::kCommand: {
            auto* data = static_cast<UserData*>(packet);
            checkView(packet, data->userData(), data->userDataSize());
            break;
        }
        case MessageUserData::kCommand: {
            Utils::EString text;
            static_cast<MessageUserData*>(packet)->parse(text);
            break;
        }
        case SubChannel::kCommand: {
            const Utils::EString token = static_cast<KVPacket*>(packet)->kvFindEStr(106);
            checkView(packet, token.data(), token.size());
            static_cast<SubChannel*>(packet)->userId();
            break;
        }
        case PhoneCall::kCommand: {
            UCP::EPhoneCallInfo info;
            info.load(static_cast<KVPacket*>(packet));
            UCP::EPhoneCallMoveInfo move;
            move.load(static_cast<KVPacket*>(packet));
            UCP::ECallMmberInfo member;
            member.load(static_cast<KVPacket*>(packet));
            break;
        }
        case Ok::kCommand:
        case 10: {
            // Roster-like bodies: contact and guest records, each ended by a type-0 entry.
            KVPacket::Iterator it(static_cast<KVPacket*>(packet));
            // The guard ends the loop even if neither loader moves the iterator: with 64 bytes
            // remaining there are at most 17 passes.
            for (uint32_t guard = it.remain() / 4 + 1; guard > 0 && it.isValid(); --guard) {
                RefObj::Ptr<UCC::RosterContactInfo> contact(new UCC::RosterContactInfo());
                UCC::loadContactInfo(*contact, it);
                // Steps over the entry at which the contact record stopped; without this the guest
                // loader would start on that terminator.
                it.next();
                UCC::GuestInfo guest;
                guest.loadInfo(it);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)started;
    // Fewer than 16 bytes cannot fill the header, and the header copy and the body size below both
    // rely on this minimum.
    if (size < 16 || size > (1u << 20)) return 0;
    uint8_t header[16];
    std::memcpy(header, data, 16);
    // The stream reads exactly the announced length; keep the announced length when the input holds it.
    uint32_t length =
        uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
    // After both corrections the length lies between 16 and the input size. For a 60-byte input,
    // an announced 100 becomes 60, an announced 5 also becomes 60, and an announced 40 stays,
    // leaving the last 20 bytes unused.
    if (length > size) length = uint32_t(size);
    if (length < 16) {
        length = uint32_t(size);
    }
    // The corrected length goes back into the header, lowest byte first, before createPacket reads
    // it: 300 is stored as 0x2C, 0x01, 0, 0.
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(length >> (8 * i));

    UCP::BaseProtocol protocol;
    try {
        RefObj::Ptr<BasePacket> packet(static_cast<BasePacket*>(protocol.createPacket(header)));
        // The buffer must hold at least the announced length, or the copy below would write past
        // its end. A count of 1 shows that this pointer holds the only reference.
        check(packet && packet->bufferSize() >= length && packet->refCount() == 1);
        std::memcpy(packet->mutableBufferData() + 16, data + 16, length - 16);
        // The readers have their own try block, as has each walk below, so a body refused by one
        // of them is still given to the others.
        try {
            readers(packet.get());
        } catch (const Exception&) {
        }
        if (auto* kv = dynamic_cast<KVPacket*>(packet.get())) {
            for (bool records : {false, true}) {
                try {
                    walk(kv, records);
                } catch (const Exception&) {
                }
            }
        }
        // A command without a processor is refused and its packet released. The chat protocol's processors, when
        // it is linked in, expect a chat protocol: a bare base protocol is not given those commands.
        const uint32_t command = packet->command();
        if (command > UCP::kMaxCommand || !UCP::BaseProtocol::s_packetProcessors[command]) {
            try {
                // Ownership passes to the protocol here, so the local pointer no longer releases
                // the packet. A normal return counts as a failure: the call has to throw.
                protocol.onGetPacket(packet.detach());
                std::abort();
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    } catch (...) {
        // Refusals must be raised as Exception. Any other type, such as a standard library
        // exception escaping from a reader, gets past the inner handlers and aborts here.
        std::abort();
    }
    return 0;
}
