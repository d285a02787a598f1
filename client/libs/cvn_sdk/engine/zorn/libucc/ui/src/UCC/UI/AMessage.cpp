/*
 * Builds chat messages from received records, from what the user sends and from call or membership
 * events, and keeps them up to date. The constructor fills the fields by type, then decodes the
 * meta type and fixes the Silent flag. Later changes come through the sync methods, syncMDS and
 * setEmoji, whose result tells whether anything changed. Rarely used fields sit in an Extra made
 * on first write, and memory for the objects comes from per-thread chunks that may be released
 * from other threads.
 */
#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ForwardedMessage.h"
#include "cvn_libucc_ui/UCC/UI/MDSTask.h"
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <new>
#include <utility>

namespace UCC::UI {

namespace {

std::atomic<uint64_t> s_nextObjectId{1};
// UI thread only.
uint32_t s_sentMessages = 0;

// Each thread cuts its messages one after the other from a chunk of its own. A chunk counts the messages in it,
// and one more while its thread still cuts from it; the last to go frees it. Every block starts with its chunk's
// address (null for a message that came from the heap), 8 bytes before an object aligned as the heap's. The
// cutting thread counts its cuts in plain memory: a new chunk starts counted as full, and the blocks never cut come
// off when its thread moves on. A locked step per message would wait for every store before it.
class MessageChunks {
public:
    static void* take(size_t size) {
        // Room for the header plus the object, rounded up to the alignment. With 16-byte alignment
        // and an 8-byte header, 100 bytes need 112. Whole multiples keep the next object aligned
        // too.
        const size_t need = (size + kHeader + kAlign - 1) & ~(kAlign - 1);
        // t_ended has to be tested before t_owner is touched, because by then the owner has been
        // destroyed.
        if (size > kMaxObject || t_ended) return fromHeap(size);
        Owner& own = t_owner;
        if (!own.chunk || size_t(own.end - own.cursor) < need) own.startChunk();
        char* block = own.cursor;
        own.cursor += need;
        ++own.cut;
        *reinterpret_cast<Chunk**>(block) = own.chunk;
        return block + kHeader;
    }

    static void give(void* p, size_t size) {
        if (!p) return;
        char* object = static_cast<char*>(p);
        // The header alone tells where the block came from, so this works on a thread other than
        // the one that cut it.
        Chunk* chunk = *reinterpret_cast<Chunk**>(object - kHeader);
        // For a heap message the allocation starts a full kAlign before the object, not at the
        // header.
        if (!chunk) return ::operator delete(object - kAlign);
        // A block is never cut again: the sanitizer's tree still catches a use after the free.
        ASAN_POISON_MEMORY_REGION(object, size);
        release(chunk, 1);
    }

private:
    static constexpr size_t kChunkBytes = 16 * 1024;
    static constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    // More than the blocks one chunk can hold (each at least kAlign), and the cutting thread's own one.
    static constexpr uint32_t kFull = uint32_t(kChunkBytes / kAlign) + 1;
    struct Chunk {
        std::atomic<uint32_t> live{kFull};
    };
    static constexpr size_t kHeader = sizeof(Chunk*);
    static constexpr size_t kMaxObject = 1024;
    // The first block's object lands on the alignment: the chunk's counter takes the header's place before it.
    static_assert(sizeof(Chunk) <= kAlign - kHeader && kHeader < kAlign);

    // Takes kAlign extra bytes in front, so the object keeps the heap's alignment and the null
    // header fits right before it.
    static void* fromHeap(size_t size) {
        char* raw = static_cast<char*>(::operator new(size + kAlign));
        *reinterpret_cast<Chunk**>(raw + kAlign - kHeader) = nullptr;
        return raw + kAlign;
    }

    // Takes count off and frees the chunk when nothing is left. Say 40 blocks are cut and 15 given
    // back: live is 1025 - 15 = 1010, and letting go takes off 1025 - 40 = 985, which leaves the
    // 25 messages still alive.
    static void release(Chunk* chunk, uint32_t count) {
        // fetch_sub returns the value before the subtraction, so equality means that this call
        // reached zero; just one thread can see that. The acquire and release order makes the
        // other threads' last writes to their messages visible before the memory is freed.
        if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
            // Lifts the poison that give left on the blocks before the memory goes back to the
            // heap.
            ASAN_UNPOISON_MEMORY_REGION(chunk, kChunkBytes);
            chunk->~Chunk();
            ::operator delete(chunk);
        }
    }

    struct Owner {
        Chunk* chunk = nullptr;
        char* cursor = nullptr;
        char* end = nullptr;
        // Blocks cut from `chunk` so far.
        uint32_t cut = 0;

        // The count beyond the blocks cut comes off: the chunk then counts its messages alone.
        void letGo() { release(std::exchange(chunk, nullptr), kFull - std::exchange(cut, 0)); }
        void startChunk() {
            // Allocated before the old chunk is let go: if this throws, the owner still has its
            // old chunk with a matching count.
            Chunk* next = new (::operator new(kChunkBytes)) Chunk;
            if (chunk) letGo();
            chunk = next;
            // With 16-byte alignment the first header is at offset 8 and the first object at 16;
            // the counter lies in the 8 bytes before.
            cursor = reinterpret_cast<char*>(next) + kAlign - kHeader;
            end = reinterpret_cast<char*>(next) + kChunkBytes;
        }
        // The thread ends: its chunk goes with its last message, and what it makes from now on comes from the heap.
        ~Owner() {
            t_ended = true;
            if (chunk) letGo();
        }
    };

    static thread_local Owner t_owner;
    static thread_local bool t_ended;
};

thread_local MessageChunks::Owner MessageChunks::t_owner;
thread_local bool MessageChunks::t_ended = false;

}  // namespace

std::atomic<int> AMessage::s_objectsCount{0};

// Replaced as a pair: give reads the header that take wrote, so memory obtained in another way
// must not reach it.
void* AMessage::operator new(size_t size) { return MessageChunks::take(size); }

void AMessage::operator delete(void* p, size_t size) { MessageChunks::give(p, size); }

MsgAppData::~MsgAppData() = default;

AMessage::AMessage(const MessageInfo& info)
    : type(uint8_t(info.type)),
      flags(uint16_t(info.flags)),
      objectId(s_nextObjectId++),
      ts(info.time),
      modTs(info.time) {
    ++s_objectsCount;
    // What finds the message's chat again later (its attachments, previews and uploads).
    if (info.chat && info.chat->info()) chatId = info.chat->info()->id();
    switch (info.type) {
        case Join:
            senderUid = info.user1;
            receiverUid = info.user2;
            // Extra is allocated only for a join that has this value.
            if (info.user3 != 0) editExtra().replacedUid = info.user3;
            break;
        case Leave:
            // The two users swap places compared with Join: here user1 is the receiver and user2
            // the sender.
            receiverUid = info.user1;
            senderUid = info.user2;
            break;
        case Text:
            // A time of 0 marks a message being sent from here; it gets a provisional time stamp
            // below.
            if (info.time != 0) {
                // A received record; without one only the common part is known.
                if (!info.message) break;
                UCC::ChatMessage& record = *info.message;
                modTs = record.modTimeStamp;
                if (record.mine) flags |= Mine;
                if (record.senderIsGuest) {
                    editExtra().senderGuestId = record.sender;
                    flags |= FromGuest;
                } else {
                    senderUid = record.sender;
                }
                if (record.toIsGuest) {
                    editExtra().receiverGuestId = record.to;
                    // A guest as receiver makes the message private in any case, a user only when
                    // the uid is not 0.
                    flags |= Private | ToGuest;
                } else {
                    receiverUid = record.to;
                    if (receiverUid != 0) flags |= Private;
                }
                // The contents are moved out of the record, so recordSpent may be set only when
                // nobody reads it afterwards.
                if (info.recordSpent) {
                    text = std::move(record.text);
                    altText = std::move(record.altText);
                    meta = std::move(record.metaJSON);
                    appMeta = std::move(record.appMeta);
                    userData = std::move(record.userData);
                    peerGuestId = std::move(record.peerGuestId);
                    peerName = std::move(record.peerName);
                    mds.code = std::move(record.deliveryStatusCode);
                    mds.info = std::move(record.deliveryStatusInfo);
                    emojis = std::move(record.reactions);
                    mentions = std::move(record.mentions);
                } else {
                    text = record.text;
                    altText = record.altText;
                    meta = record.metaJSON;
                    appMeta = record.appMeta;
                    userData = record.userData;
                    peerGuestId = record.peerGuestId;
                    peerName = record.peerName;
                    mds.code = record.deliveryStatusCode;
                    mds.info = record.deliveryStatusInfo;
                    emojis = record.reactions;
                    mentions = record.mentions;
                }
            } else {
                flags |= Mine;
                senderUid = info.myUid;
                text = info.request ? info.request->text : info.text;
                appMeta = info.appMeta;
                receiverUid = info.toUid;
                peerGuestId = info.toGuestId;
                peerName = info.toName;
                room = info.room;
                if (info.request) mentions = info.request->mentions;
                if (receiverUid != 0) flags |= Private;
                if (!peerGuestId.empty()) flags |= Private | ToGuest;
                uint64_t local = ++s_sentMessages;
                if (info.request && !info.request->attachments.empty() && info.request->waitUpload)
                    local |= 0x80000000u;
                // The pending value fills the high half and the send counter the low half, so
                // messages sent later sort later. The third one gets 3, or 0x80000003 if it waits
                // for an upload, which puts it behind those that do not wait.
                ts = modTs = (uint64_t(kPendingHigh) << 32) | local;
                BasePersona* persona = info.chat ? info.chat->persona() : nullptr;
                if (info.quote) {
                    altText = info.quoteText;
                    QuoteMessage::serialize(meta.edit(), info.quote, persona);
                }
                // A quote takes precedence over a forward. The forwarded message's text and
                // mentions replace those taken from the request above.
                if (info.request && !info.quote && info.request->forwarded) {
                    AMessage* source = info.request->forwarded.get();
                    text = source->text;
                    altText = source->altText;
                    appMeta = source->appMeta;
                    mentions = source->mentions;
                    ForwardedMessage::serialize(meta.edit(), source, info.request->forwardedChatId, persona);
                }
            }
            break;
        case Call:
            // The end-of-call entry of a call record: the two point at each other.
            if (info.callMessage && info.callMessage->message) {
                AMessage* call = info.callMessage->message.get();
                setLinkedMessage(call);
                call->setLinkedMessage(this);
                senderUid = call->senderUid;
            }
            flags |= Silent;
            break;
        default:
            LOGF(Log::PNC, "Unsuported message type %u", info.type);
            break;
    }
    // Has to follow the switch, which fills meta for received, quoted and forwarded texts;
    // fixupMessage in turn relies on metaType.
    if (!meta.empty()) metaType = AMetaMessage::decodeType(meta);
    fixupMessage();
}

// The copy is an object of its own, with a fresh reference count and object id. The link and
// appData stay with the original, since a link joins two particular messages and appData has a
// single owner.
AMessage::AMessage(const AMessage& other)
    : RefObj(),
      type(other.type),
      metaType(other.metaType),
      flags(other.flags),
      room(other.room),
      objectId(s_nextObjectId++),
      ts(other.ts),
      modTs(other.modTs),
      senderUid(other.senderUid),
      receiverUid(other.receiverUid),
      text(other.text),
      peerGuestId(other.peerGuestId),
      peerName(other.peerName),
      meta(other.meta),
      altText(other.altText),
      mds(other.mds),
      mentions(other.mentions) {
    // Only a message with a guest id needs an Extra here, so other copies do without the
    // allocation.
    if (other.senderGuestId() != 0 || other.receiverGuestId() != 0) {
        editExtra().senderGuestId = other.senderGuestId();
        editExtra().receiverGuestId = other.receiverGuestId();
    }
    ++s_objectsCount;
}

AMessage::~AMessage() {
    // Keeps the partner from pointing to a destroyed message. A partner that has since been linked
    // to another one is left alone.
    if (AMessage* linked = linkedMessage(); linked && linked->linkedMessage() == this)
        linked->setLinkedMessage(nullptr);
    // Released in the body, while the message's other fields still exist.
    if (m_extra) m_extra->appData.reset();
    --s_objectsCount;
}

const AMessage::Extra& AMessage::extra() const {
    // Shared by messages without an Extra, so reading a rare field allocates nothing.
    static const Extra kNone;
    return m_extra ? *m_extra : kNone;
}

AMessage::Extra& AMessage::editExtra() {
    if (!m_extra) m_extra = std::make_unique<Extra>();
    return *m_extra;
}

void AMessage::setLinkedMessage(AMessage* message) {
    // Clearing a link that was never set does not create an Extra just to hold null; setAppData
    // works the same way.
    if (message || m_extra) editExtra().linkedMessage = message;
}

void AMessage::setAppData(std::unique_ptr<MsgAppData> data) {
    if (data || m_extra) editExtra().appData = std::move(data);
}

AMessage* AMessage::clone() const { return new AMessage(*this); }

bool AMessage::sync(const MessageInfo& info) {
    if (info.type != Text || type != Text || !info.message) {
        LOGF(Log::PNC, "UCC::UI::AMessage can't sync message type %u (%u)", info.type, type);
        return false;
    }
    const UCC::ChatMessage& record = *info.message;
    // Only a record from the same sender may change the message. Guest and user ids are compared
    // with separate fields, chosen by FromGuest.
    if (flags & FromGuest) {
        if (record.sender != senderGuestId()) {
            LOGF(Log::PNC, "UCC::UI message modified by different guest (%llu vs %llu)",
                 static_cast<unsigned long long>(record.sender), static_cast<unsigned long long>(senderGuestId()));
            return false;
        }
    } else if (record.sender != senderUid) {
        LOGF(Log::PNC, "UCC::UI message modified by different user (%llu vs %llu)",
             static_cast<unsigned long long>(record.sender), static_cast<unsigned long long>(senderUid));
        return false;
    }
    bool changed = false;
    if (mds.code != record.deliveryStatusCode) mds.code = record.deliveryStatusCode, changed = true;
    if (mds.info != record.deliveryStatusInfo) mds.info = record.deliveryStatusInfo, changed = true;
    if (emojis != record.reactions) emojis = record.reactions, changed = true;
    // Delivery status and emojis are taken even now, but the text and the other fields wait until
    // the action is over. modTs stays behind with them, so a later sync can still pick up the
    // difference.
    if (pendingAction) {
        LOGF(Log::PNC, "UCC::UI::AMessage::sync partial ignore message info with active chat action");
        return changed;
    }
    if (modTs != record.modTimeStamp) modTs = record.modTimeStamp, changed = true;
    if (text != record.text) text = record.text, changed = true;
    if (meta != record.metaJSON) meta = record.metaJSON, changed = true;
    // An empty userData in the record does not erase what is already here.
    if (!record.userData.empty() && userData != record.userData) userData = record.userData, changed = true;
    if (appMeta != record.appMeta) appMeta = record.appMeta, changed = true;
    if (mentions != record.mentions) mentions = record.mentions, changed = true;
    if (!changed) return false;
    fixupMessage();
    return true;
}

// Senders are not compared here as they are for a record, so the caller must pass a message that
// matches this one.
bool AMessage::sync(const AMessage* other) {
    if (other->type != Text || type != Text) {
        LOGF(Log::PNC, "UCC::UI::AMessage can't sync message type %u (%u)", other->type, type);
        return false;
    }
    bool changed = false;
    if (mds.code != other->mds.code) mds.code = other->mds.code, changed = true;
    if (mds.info != other->mds.info) mds.info = other->mds.info, changed = true;
    if (!other->userData.empty() && userData != other->userData) userData = other->userData, changed = true;
    if (pendingAction) {
        LOGF(Log::PNC, "UCC::UI::AMessage::sync partial ignore message info with active chat action");
        return changed;
    }
    if (modTs != other->modTs) modTs = other->modTs, changed = true;
    if (text != other->text) text = other->text, changed = true;
    if (meta != other->meta) meta = other->meta, changed = true;
    if (mentions != other->mentions) mentions = other->mentions, changed = true;
    if (!changed) return false;
    fixupMessage();
    return true;
}

bool AMessage::syncMDS(const MDSTask& task) {
    if (mds.code == task.statusCode() && mds.info == task.statusInfo()) return false;
    mds.code = task.statusCode();
    mds.info = task.statusInfo();
    // The time only moves forward: with modTs 500, a status from 450 updates the code and info but
    // leaves 500.
    if (task.statusTime() > modTs) modTs = task.statusTime();
    return true;
}

bool AMessage::setEmoji(const UCC::MsgEmoji& emoji) {
    // One entry per uid: a user's new emoji replaces the old one, and the same emoji again is no
    // change.
    for (auto& entry : emojis.edit()) {
        if (entry.uid != emoji.uid) continue;
        if (entry.code == emoji.code) return false;
        entry.code = emoji.code;
        return true;
    }
    emojis.edit().push_back(emoji);
    return true;
}

// Only a missed call counts as unread among the call records.
void AMessage::fixupMessage() {
    // Other messages keep the Silent flag they came with. For a call record both branches write
    // the bit, so a repeated run after a sync can set it as well as clear it.
    if (metaType != AMetaMessage::TCC) return;
    if (TCCCallMessage(this, std::string(), std::string()).userCallState == TCCCallMessage::Missing)
        flags &= ~Silent;
    else
        flags |= Silent;
}

}  // namespace UCC::UI
