#include "cvn_libdp/DP/VizianoSDM.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libdp/DP/VZScreenData.h"

#include "ThreadCheck.h"

#include <algorithm>
#include <cstring>

namespace DP {

using namespace Packets;

namespace {

uint32_t nowMs() { return uint32_t(Utils::HRClock::msec64()); }

// Record bytes of a BLOCKS packet: what follows the header words and the record headers.
uint32_t blocksBytes(const P2PStrmData& packet) {
    const int64_t bytes = int64_t(packet.payloadSize()) - 4 * int64_t(packet.dataWord());
    return bytes > 0 ? uint32_t(bytes) : 0;
}

bool endsFrame(uint16_t type) { return type == kVZBlockEnd || type == kVZBlocksEnd; }

}  // namespace

// Entries and the list.

VZDPList::Entry::~Entry() {
    if (packet) packet->releaseRef();
}

void VZDPList::Entry::setPacket(P2PStrmData* p) {
    if (p) p->addRef();
    if (packet) packet->releaseRef();
    packet = p;
}

uint32_t VZDPList::Entry::id() const { return kind == kBlock ? block.dpId : (packet ? packet->index() : 0); }

VZDPList::Entry* VZDPList::EntryPool::get(P2PStrmData* packet) {
    if (m_used == m_entries.size()) m_entries.push_back(std::make_unique<Entry>());
    Entry* entry = m_entries[m_used++].get();
    entry->setPacket(packet);
    return entry;
}

void VZDPList::EntryPool::clear(VZDPList& list) {
    for (size_t i = 0; i < m_used; ++i) {
        list.delEntry(m_entries[i].get());
        m_entries[i]->setPacket(nullptr);
    }
    m_used = 0;
}

void VZDPList::addEntry(Entry* entry) {
    if (entry->linked) delEntry(entry);
    entry->prev = m_tail;
    entry->next = nullptr;
    if (m_tail) {
        m_tail->next = entry;
    } else {
        m_head = entry;
    }
    m_tail = entry;
    entry->linked = true;
    if (!m_cursor) m_cursor = entry;
}

void VZDPList::delEntry(Entry* entry) {
    if (!entry->linked) return;
    if (m_cursor == entry) m_cursor = entry->next;
    if (entry->prev) {
        entry->prev->next = entry->next;
    } else {
        m_head = entry->next;
    }
    if (entry->next) {
        entry->next->prev = entry->prev;
    } else {
        m_tail = entry->prev;
    }
    entry->prev = entry->next = nullptr;
    entry->linked = false;
}

void VZDPList::add2Cache(P2PStrmData* packet) {
    Entry& slot = m_cache[m_cachePos];
    delEntry(&slot);
    slot.setPacket(packet);
    addEntry(&slot);
    m_cachePos = (m_cachePos + 1) % kCacheSize;
}

void VZDPList::reset() {
    while (m_head) delEntry(m_head);
    m_cursor = nullptr;
}

// Counters and their console command.

VZDMStat* VZDMStat::s_instance = Utils::registerStaticObject(&VZDMStat::s_instance, 75);

VZDMStat::VZDMStat() = default;

VZDMStat::~VZDMStat() { unregisterPlugin(); }

VZDMCounters& VZDMStat::counters() {
    static VZDMCounters all;
    return all;
}

void VZDMStat::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    sendText(stream, "  vzdm-stat - Show Viziano Data Manager statistic\r\n");
}

std::string VZDMStat::text() {
    const VZDMCounters& c = counters();
    const auto v = [](const std::atomic<uint64_t>& n) { return static_cast<unsigned long long>(n.load()); };
    std::string out = "Receive stats:\r\n";
    Utils::strcatf(out, "  Old 'block'  packets: %llu\r\n", v(c.rcvOldBlock));
    Utils::strcatf(out, "  New 'blockS' packets: %llu\r\n", v(c.rcvNewBlocks));
    Utils::strcatf(out, "  Screen blocks  count: %llu\r\n", v(c.rcvBlocks));
    Utils::strcatf(out, "  Screen blocks   size: %llu\r\n", v(c.rcvBlockBytes));
    Utils::strcatf(out, "  EndOfFrame     count: %llu\r\n", v(c.rcvEndOfFrame));
    out += "Send stats:\r\n";
    Utils::strcatf(out, "  Splited 'BLOCKS' packets: %llu\r\n", v(c.sndSplit));
    Utils::strcatf(out, "  Merged  'BLOCKS' packets: %llu\r\n", v(c.sndMerged));
    Utils::strcatf(out, "  Old 'block'      packets: %llu\r\n", v(c.sndOldBlock));
    Utils::strcatf(out, "  New 'blockS'     packets: %llu\r\n", v(c.sndNewBlocks));
    Utils::strcatf(out, "  Screen blocks      count: %llu\r\n", v(c.sndBlocks));
    Utils::strcatf(out, "  Screen blocks       size: %llu\r\n", v(c.sndBlockBytes));
    Utils::strcatf(out, "  EndOfFrame         count: %llu\r\n", v(c.sndEndOfFrame));
    Utils::strcatf(out, "  Droped frames      count: %llu\r\n", v(c.droppedFrames));
    return out;
}

bool VZDMStat::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command,
                                const Protocols::AppDebugPlugins::Args&) {
    if (!(command == Utils::EString("vzdm-stat"))) return false;
    sendText(stream, text());
    return true;
}

// The manager.

VizianoSDM::VizianoSDM(BaseStream* stream) : AbstractSDM(stream), m_created(Utils::HRClock::msec64()) {
    LOGF(Log::MA1, "VizianoSDM[%u:%u]::VizianoSDM()", stream->conferenceId(), stream->streamId());
}

VizianoSDM::~VizianoSDM() {
    Utils::LockGuard hold(m_lock);
    LOGF(Log::MA1, "VizianoSDM[%u:%u]::~VizianoSDM()", m_stream->conferenceId(), m_stream->streamId());
    // Entries release their packets as they go; the list only links them.
    m_list.reset();
    if (m_lastMerged) m_lastMerged->releaseRef();
}

StreamSubscriber* VizianoSDM::createSubscriber(ASIO::IOStream* connection, uint32_t peerVersion) {
    return new VZSubscriber(connection, peerVersion);
}

bool VizianoSDM::hasMeta() const {
    Utils::LockGuard hold(m_lock);
    return m_meta.packet != nullptr;
}

int VizianoSDM::width() const {
    Utils::LockGuard hold(m_lock);
    return m_width;
}

int VizianoSDM::height() const {
    Utils::LockGuard hold(m_lock);
    return m_height;
}

uint32_t VizianoSDM::blockCount() const {
    Utils::LockGuard hold(m_lock);
    return uint32_t(m_blocks.size());
}

void VizianoSDM::onStrmZeroData(P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    m_stream->sendData2AllSubscribers(packet);
}

void VizianoSDM::onStrmData(P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    switch (packet->dataType()) {
        case 3:
        case 5:
        case 6:
        case 7:
        case 9:
            packet->setSendFlags(packet->sendFlags() | 2);
            break;
        default:
            break;
    }
    addData(packet);
    m_stream->sendData2AllSubscribers(packet);
}

void VizianoSDM::addData(P2PStrmData* packet) {
    switch (packet->dataType()) {
        case kVZMeta:
            setMetaPacket(packet);
            return;
        case kVZBlockEnd:
            packet->mark = nowMs();
            addBlock(packet);
            return;
        case kVZBlock:
            addBlock(packet);
            return;
        case kVZRaw: {
            Utils::LockGuard hold(m_lock);
            m_list.add2Cache(packet);
            return;
        }
        case kVZCursors: {
            Utils::LockGuard hold(m_lock);
            m_list.delEntry(&m_cursors);
            m_cursors.setPacket(packet);
            m_list.addEntry(&m_cursors);
            return;
        }
        case kVZSingleRaw:
            addSingleRaw(packet);
            return;
        case kVZBlocksEnd:
            packet->mark = nowMs();
            addBlocks(packet);
            return;
        case kVZBlocks:
            addBlocks(packet);
            return;
        default:
            LOGF(Log::PNC, "VizianoSDM::addData() - unknown data type 0x%08X", unsigned(packet->dataType()));
            return;
    }
}

void VizianoSDM::setMetaPacket(P2PStrmData* packet) {
    const uint8_t* info = nullptr;
    uint32_t size = 0;
    vz::InfoBlock geometry;
    if (!vzDecodeMeta(*packet, info, size, &geometry)) {
        // The held screen stays: a refused META must not cost the viewers what they show.
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::setMetaPacket() - META %u refused: invalid info block (%u payload bytes)",
             m_stream->conferenceId(), m_stream->streamId(), packet->index(), packet->payloadSize());
        return;
    }
    Utils::LockGuard hold(m_lock);
    m_list.delEntry(&m_meta);
    for (auto& block : m_blocks)
        if (block) m_list.delEntry(block.get());
    m_blocks.clear();
    m_pool.clear(m_list);
    m_frameComplete = false;
    m_width = geometry.width;
    m_height = geometry.height;
    m_blockSize = geometry.blockSize;
    const uint32_t conference = m_stream->conferenceId(), stream = m_stream->streamId();
    LOGF(Log::DBG, "VizianoSDM[%u:%u]::setMetaPacket() - WIDTH: %u", conference, stream, unsigned(m_width));
    LOGF(Log::DBG, "VizianoSDM[%u:%u]::setMetaPacket() - HEIGHT: %u", conference, stream, unsigned(m_height));
    m_blocks.resize(size_t(geometry.blockCount()));
    LOGF(Log::DBG, "VizianoSDM[%u:%u]::setMetaPacket() - TotalBlocks: %u (bs: %u)", conference, stream,
         unsigned(m_blocks.size()), unsigned(m_blockSize));
    m_meta.setPacket(packet);
    m_list.addEntry(&m_meta);
}

void VizianoSDM::startFrameIfComplete() {
    if (!m_frameComplete) return;
    m_pool.clear(m_list);
    m_frameComplete = false;
}

void VizianoSDM::addBlock(P2PStrmData* packet) {
    Utils::LockGuard hold(m_lock);
    if (!m_meta.packet) {
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::addData() - first data packet must be META.", m_stream->conferenceId(),
             m_stream->streamId());
        return;
    }
    if (packet->payloadSize() < 4) {
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::addData() - BLOCK packet of %u bytes has no block index",
             m_stream->conferenceId(), m_stream->streamId(), packet->bufferSize());
        return;
    }
    const uint32_t length = packet->payloadSize() - 4;
    const uint32_t index = packet->u32At(24 + length) & 0xFFFF;
    if (index >= m_blocks.size()) {
        LOGF(Log::PNC, "VizianoSDM::onStrmData() - block out of range %u (max: %u)", index, unsigned(m_blocks.size()));
        return;
    }
    startFrameIfComplete();
    VZDMCounters& c = VZDMStat::counters();
    c.rcvOldBlock.fetch_add(1, std::memory_order_relaxed);
    c.rcvBlocks.fetch_add(1, std::memory_order_relaxed);
    c.rcvBlockBytes.fetch_add(length, std::memory_order_relaxed);
    updateScreenBlock(packet->index(), index, length, packet->payload());
    if (packet->dataType() == kVZBlockEnd) endOfFrame(packet->index());
}

void VizianoSDM::addBlocks(P2PStrmData* packet) {
    Utils::LockGuard hold(m_lock);
    if (!m_meta.packet) {
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::addBlocks() - first data packet must be META.", m_stream->conferenceId(),
             m_stream->streamId());
        return;
    }
    startFrameIfComplete();
    m_list.addEntry(m_pool.get(packet));
    const uint32_t count = packet->dataWord();
    VZDMCounters& c = VZDMStat::counters();
    c.rcvNewBlocks.fetch_add(1, std::memory_order_relaxed);
    c.rcvBlocks.fetch_add(count, std::memory_order_relaxed);
    c.rcvBlockBytes.fetch_add(blocksBytes(*packet), std::memory_order_relaxed);
    VZBlocksReader reader;
    reader.openDataPacket(*packet);
    for (uint32_t k = 0; k < count && reader.remaining() >= 0; ++k, reader.next())
        updateScreenBlock(vzBlockDpId(packet->index(), count, k), reader.blockIndex(), reader.length(), reader.data());
    if (packet->dataType() == kVZBlocksEnd) endOfFrame(packet->index());
}

void VizianoSDM::addSingleRaw(P2PStrmData* packet) {
    if (packet->payloadSize() < 4) {
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::addData() - SINGLE RAW packet of %u bytes has no key",
             m_stream->conferenceId(), m_stream->streamId(), packet->bufferSize());
        return;
    }
    const uint32_t key = packet->u32At(packet->bufferSize() - 4);
    Utils::LockGuard hold(m_lock);
    std::unique_ptr<VZDPList::Entry>& entry = m_singleRaw[key];
    if (entry) {
        m_list.delEntry(entry.get());
    } else {
        entry = std::make_unique<VZDPList::Entry>();
    }
    entry->setPacket(packet);
    m_list.addEntry(entry.get());
}

void VizianoSDM::updateScreenBlock(uint32_t dpId, uint32_t index, uint32_t length, const uint8_t* data) {
    if (index >= m_blocks.size()) {
        LOGF(Log::PNC, "VizianoSDM[%u:%u]::onStrmData() - block out of range %u (max: %u)", m_stream->conferenceId(),
             m_stream->streamId(), index, unsigned(m_blocks.size()));
        return;
    }
    m_frameBytes += length;
    m_frameBlocks += 1;
    std::unique_ptr<VZDPList::Entry>& entry = m_blocks[index];
    if (entry && entry->block.dpId > dpId) {
        LOGF(Log::WRN, "Incomming screen block #%u to old %u vs %u", index, dpId, entry->block.dpId);
        return;
    }
    if (entry) {
        m_list.delEntry(entry.get());
    } else {
        entry = std::make_unique<VZDPList::Entry>(VZDPList::Entry::kBlock);
        entry->block.index = uint16_t(index);
    }
    entry->block.dpId = dpId;
    entry->block.bytes.assign(data, data + length);
    m_list.addEntry(entry.get());
}

void VizianoSDM::endOfFrame(uint32_t dpId) {
    VZDMStat::counters().rcvEndOfFrame.fetch_add(1, std::memory_order_relaxed);
    m_frameComplete = true;
    m_lastEofId = dpId;
    m_framesReceived.fetch_add(1);
    m_bytesStat.add(m_frameBytes);
    m_blocksStat.add(m_frameBlocks);
    m_frameBytes = m_frameBlocks = 0;
}

P2PStrmData* VizianoSDM::buildBlocksPacket(VZDPList::Entry* first, VZDPList::Entry*& last) {
    VZBlocksWriter writer;
    last = first;
    for (VZDPList::Entry* e = first; e && e->kind == VZDPList::Entry::kBlock; e = e->next) {
        const uint32_t length = uint32_t(e->block.bytes.size());
        if (writer.count() != 0 && writer.recordBytes() + length + 4 >= kVZBlocksFill) break;
        writer.addBlock(e->block.index, length, e->block.bytes.data());
        last = e;
    }
    P2PStrmData* packet = writer.closePacket(false);
    const bool ends = m_frameComplete && last->block.dpId == m_lastEofId;
    packet->putU32(8, m_stream->conferenceId());
    packet->putU32(12, m_stream->streamId());
    packet->putU16(16, ends ? kVZBlocksEnd : kVZBlocks);
    packet->putU32(20, last->block.dpId);
    if (ends) {
        packet->setSendFlags(2);
        packet->mark = nowMs();
    }
    VZDMStat::counters().sndMerged.fetch_add(1, std::memory_order_relaxed);
    packet->addRef();
    if (m_lastMerged) m_lastMerged->releaseRef();
    m_lastMerged = packet;
    return packet;
}

void VizianoSDM::splitTo(VZSubscriber* subscriber, P2PStrmData* packet) {
    VZDMCounters& c = VZDMStat::counters();
    const uint32_t count = packet->dataWord();
    VZBlocksReader reader;
    reader.openDataPacket(*packet);
    for (uint32_t k = 0; k < count && reader.remaining() >= 0; ++k, reader.next()) {
        const bool last = k + 1 == count;
        const bool ends = last && packet->dataType() == kVZBlocksEnd;
        auto* block = P2PStrmData::create(uint32_t(reader.length()) + 4);
        block->putU32(8, packet->conferenceId());
        block->putU32(12, packet->streamId());
        block->putU16(16, ends ? kVZBlockEnd : kVZBlock);
        const uint32_t index = vzBlockDpId(packet->index(), count, k);
        block->putU32(20, index);
        if (reader.length()) std::memcpy(block->mutableBufferData() + 24, reader.data(), reader.length());
        block->putU32(24 + reader.length(), reader.blockIndex());
        block->mark = packet->mark;
        if (ends) block->setSendFlags(2);
        c.sndOldBlock.fetch_add(1, std::memory_order_relaxed);
        c.sndBlocks.fetch_add(1, std::memory_order_relaxed);
        c.sndBlockBytes.fetch_add(reader.length(), std::memory_order_relaxed);
        if (index) subscriber->lastIndexSent = index;
        subscriber->connection->sendBuffer(block);
        if (ends) endOfFrameSent(subscriber, *packet);
    }
    c.sndSplit.fetch_add(1, std::memory_order_relaxed);
}

bool VizianoSDM::sendBrodcastDataTo(StreamSubscriber* s, P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    auto* subscriber = static_cast<VZSubscriber*>(s);
    if (!subscriber->active) return false;
    const uint16_t type = packet->dataType();
    const bool blocks = type == kVZBlocks || type == kVZBlocksEnd;
    if (blocks && subscriber->peerVersion <= kOldPeerVersion) {
        splitTo(subscriber, packet);
        return true;
    }
    if (blocks) {
        VZDMCounters& c = VZDMStat::counters();
        c.sndNewBlocks.fetch_add(1, std::memory_order_relaxed);
        c.sndBlocks.fetch_add(packet->dataWord(), std::memory_order_relaxed);
        c.sndBlockBytes.fetch_add(blocksBytes(*packet), std::memory_order_relaxed);
    }
    packet->addRef();
    if (packet->index()) subscriber->lastIndexSent = packet->index();
    subscriber->connection->sendBuffer(packet);
    if (endsFrame(type)) endOfFrameSent(subscriber, *packet);
    return true;
}

void VizianoSDM::endOfFrameSent(VZSubscriber* subscriber, const P2PStrmData& packet) {
    const uint32_t frames = m_framesReceived.load();
    if (subscriber->lastFrame != 0 && frames - subscriber->lastFrame >= 2) {
        const uint32_t skipped = frames - subscriber->lastFrame - 1;
        VZDMStat::counters().droppedFrames.fetch_add(skipped, std::memory_order_relaxed);
        subscriber->missed += skipped;
    }
    subscriber->lastFrame = frames;
    // A subscriber still busy with this frame gets nothing more until its queue drains.
    subscriber->active = subscriber->connection->isSendQueueEmpty();
    subscriber->connection->sendBuffer(new P2PStrmPing(packet.conferenceId(), packet.streamId(), packet.mark));
    m_framesSent.fetch_add(1);
    VZDMStat::counters().sndEndOfFrame.fetch_add(1, std::memory_order_relaxed);
}

void VizianoSDM::onAllBuffersWriten(StreamSubscriber* s) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    auto* subscriber = static_cast<VZSubscriber*>(s);
    if (subscriber->active) return;
    subscriber->active = true;
    Utils::LockGuard hold(m_lock);
    VZDPList::Entry* found = m_list.tail();
    while (found && found->id() > subscriber->lastIndexSent) found = found->prev;
    VZDPList::Entry* from = found ? found->next : m_list.head();
    if (from) syncSubscriber(subscriber, from);
}

void VizianoSDM::syncSubscriber(VZSubscriber* subscriber, VZDPList::Entry* from) {
    for (VZDPList::Entry* e = from; e;) {
        if (e->id() <= subscriber->lastIndexSent) {
            e = e->next;
            continue;
        }
        if (e->kind == VZDPList::Entry::kPacket) {
            if (!sendBrodcastDataTo(subscriber, e->packet)) return;
            e = e->next;
            continue;
        }
        VZDPList::Entry* last = nullptr;
        P2PStrmData* merged = buildBlocksPacket(e, last);
        const bool sent = sendBrodcastDataTo(subscriber, merged);
        merged->releaseRef();
        if (!sent) return;
        e = last->next;
    }
}

void VizianoSDM::onNewSubscriber(StreamSubscriber* s, uint32_t peerIndex) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    auto* subscriber = static_cast<VZSubscriber*>(s);
    subscriber->lastIndexSent = peerIndex;
    Utils::LockGuard hold(m_lock);
    if (m_list.head()) syncSubscriber(subscriber, m_list.head());
}

void VizianoSDM::fixUpSubscribedPacket(P2PStrmSubscribed& packet) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    Utils::LockGuard hold(m_lock);
    if (m_list.head()) packet.putU32(16, m_list.head()->id());
}

void VizianoSDM::fixUpStatPacket(StreamSubscriber* s, P2PStrmStat& stat) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    auto* subscriber = static_cast<VZSubscriber*>(s);
    stat.addUint32(kKeyDMCounter, subscriber->missed);
    subscriber->missed = 0;
}

void VizianoSDM::onSeederStat(const P2PStrmStat& stat) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    const int64_t missed = stat.getUint32(kKeyDMCounter, 0);
    const int64_t score = std::clamp<int64_t>(50 - 200 * missed - int64_t(stat.delay()), -0x7FFFFFFF, 0x7FFFFFFF);
    if (score > 0) {
        m_stream->onGoodStat(int(score));
    } else {
        m_stream->onBadStat(int(-score));
    }
}

void VizianoSDM::onDataAck(StreamSubscriber*, const P2PStrmDataAck& ack) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    LOGF(Log::IO2, "VizianoSDM::onDataAck() - receive data ACK %u", ack.u32At(16));
}

bool VizianoSDM::nextDP(P2PStrmData*& out, uint32_t after) {
    Utils::LockGuard hold(m_lock);
    for (VZDPList::Entry* e = m_list.cursor(); e;) {
        if (e->id() <= after) {
            e = e->next;
            continue;
        }
        if (e->kind == VZDPList::Entry::kPacket) {
            out = e->packet;
            out->addRef();
            m_list.setCursor(e->next);
            return true;
        }
        VZDPList::Entry* last = nullptr;
        out = buildBlocksPacket(e, last);
        m_list.setCursor(last->next);
        return true;
    }
    m_list.setCursor(nullptr);
    return false;
}

void VizianoSDM::rewindData() {
    Utils::LockGuard hold(m_lock);
    m_list.rewind();
}

void VizianoSDM::dbgInfo(std::string& text) {
    Utils::LockGuard hold(m_lock);
    if (!m_meta.packet) {
        text += "  No Meta assigned\r\n";
        return;
    }
    int held = 0;
    for (const auto& block : m_blocks)
        if (block) ++held;
    Utils::strcatf(text, "  Meta packet IDX: %u (W: %i, H: %i)\r\n", m_meta.packet->index(), m_width, m_height);
    Utils::strcatf(text, "  Have %i of %i blocks in last frame\r\n", held, int(m_blocks.size()));
    if (m_frameComplete) Utils::strcatf(text, "  Current EOF Block IDX: %i\r\n", int(m_lastEofId));
    Utils::strcatf(text, "  Screen size statistic: Min: %u, Avg: %u, Max: %u;  Last: %u bytes\r\n", m_bytesStat.min,
                   m_bytesStat.avg, m_bytesStat.max, m_bytesStat.last);
    Utils::strcatf(text, "  Screen size statistic: Min: %u, Avg: %u, Max: %u;  Last: %u blocks\r\n", m_blocksStat.min,
                   m_blocksStat.avg, m_blocksStat.max, m_blocksStat.last);
    Utils::strcatf(text, "  Received %u frames in %u msec\r\n", m_framesReceived.load(),
                   unsigned(Utils::HRClock::msec64() - m_created));
}

}  // namespace DP
