/*
 * Gives callers a handle on one conference stream, sending blocks, raw data, cursors and metadata
 * as packets and handing stored packets back one by one. VZStreamImpl is that handle; it gathers
 * blocks in its writer and passes everything else on to the CVizianoSDM it finds on the stream.
 * CVizianoSDM stamps conference and stream ids on each packet, gives it to the client, and sets
 * its running index when it comes back through onN0DataSend. A run of putBlock calls must end with
 * flushScreen, or the last blocks stay in the writer.
 */
#include "cvn_libnode/DP/VZStream.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/RData.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <cstring>

namespace DP {

using namespace Packets;

VZStream::VZStream(uint32_t conferenceId, uint32_t streamId, uint32_t ownerDid)
    : m_conferenceId(conferenceId), m_streamId(streamId), m_ownerDid(ownerDid) {
    LOGF(Log::MA2, "VZStream::VZStream()");
}

VZStream::~VZStream() { LOGF(Log::MA2, "VZStream::~VZStream()"); }

// Frames the metadata as a 4-byte little-endian size, the bytes themselves and 12 zero bytes. Five
// bytes of info become a 21-byte payload starting 05 00 00 00.
void VZStream::putMeta(std::vector<unsigned char>& info) {
    std::vector<unsigned char> payload(4 + info.size() + 12, 0);
    const auto size = uint32_t(info.size());
    for (int i = 0; i < 4; ++i) payload[i] = uint8_t(size >> (8 * i));
    if (!info.empty()) std::memcpy(payload.data() + 4, info.data(), info.size());
    putMeta(payload.data(), unsigned(payload.size()));
}

void VZStream::putBlock(int id, std::vector<unsigned char>& data) { putBlock(id, data.data(), unsigned(data.size())); }

// Removes that frame by position, without reading the size field: a 21-byte payload yields bytes 4
// to 8. Exactly 16 bytes, or fewer, leave the output empty.
void VZStream::decodeMeta(std::vector<unsigned char>& out, const void* payload, int length) {
    out.clear();
    if (length < 16) return;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    out.assign(bytes + 4, bytes + length - 12);
}

// Ownership is decided once, here, so the destructor gives back exactly the units taken even if
// the client's DID has changed by then.
CVizianoSDM::CVizianoSDM(SessionImpl* session, Stream* stream)
    : VizianoSDM(stream), m_session(session), m_client(stream), m_own(stream->n0Did() == session->client().did()) {
    if (m_own) m_session->limits().balance -= kOwnUnits;
}

CVizianoSDM::~CVizianoSDM() {
    if (m_own) m_session->limits().release(kOwnUnits);
}

// Returns null for a stream of another node, so callers must check before use. The index field at
// offset 20 is left for onN0DataSend to fill.
P2PStrmData* CVizianoSDM::newDataPacket(unsigned length, uint16_t type, const void* data) {
    if (!m_own) {
        LOGF(Log::PNC, "CVizianoSDM::newDataPacket() - this is not our stream!");
        return nullptr;
    }
    auto* packet = P2PStrmData::create(length, data);
    packet->putU32(8, m_client->conferenceId());
    packet->putU32(12, m_client->streamId());
    packet->putU16(16, type);
    packet->putU16(18, 0);
    return packet;
}

void CVizianoSDM::putMeta(const void* payload, unsigned length) {
    if (P2PStrmData* packet = newDataPacket(length, kVZMeta, payload)) m_client->sendData(packet);
}

void CVizianoSDM::putRaw(const void* data, unsigned length) {
    if (P2PStrmData* packet = newDataPacket(length, kVZRaw, data)) m_client->sendData(packet);
}

void CVizianoSDM::putSingleRaw(const void* data, unsigned length, unsigned key) {
    P2PStrmData* packet = newDataPacket(length + 4, kVZSingleRaw, nullptr);
    if (!packet) return;
    uint8_t* payload = packet->mutableBufferData() + 24;
    if (length) std::memcpy(payload, data, length);
    // The key follows the data directly: with 10 bytes of data the payload is 14 bytes long and
    // the key sits at offset 34.
    packet->putU32(24 + length, key);
    packet->setSendFlags(ASIO::IOStream::NoDelaySend);
    m_client->sendData(packet);
}

void CVizianoSDM::setCursors(const void* data, unsigned length) {
    P2PStrmData* packet = newDataPacket(length, kVZCursors, data);
    if (!packet) return;
    packet->setSendFlags(ASIO::IOStream::NoDelaySend);
    m_client->sendData(packet);
}

void CVizianoSDM::putPacket(P2PStrmData* packet) {
    packet->putU32(8, m_client->conferenceId());
    packet->putU32(12, m_client->streamId());
    m_client->sendData(packet);
}

void CVizianoSDM::onN0DataSend(P2PStrmData* packet, bool isNew) {
    if (isNew) {
        const uint16_t type = packet->dataType();
        // Block packets advance the counter by their data word, other types by one. From 10, a
        // block packet with data word 3 gets index 13 and a metadata packet after it gets 14.
        m_counter += type == kVZBlocks || type == kVZBlocksEnd ? packet->dataWord() : 1;
        packet->putU32(20, m_counter);
    } else {
        // A packet that already has an index sets the counter, so the next new packet continues
        // from there.
        m_counter = packet->index();
    }
    addData(packet);
}

// Each subscriber costs one unit of the session's limits, which onUnsubscribe gives back.
void CVizianoSDM::onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) {
    VizianoSDM::onNewSubscriber(subscriber, peerIndex);
    m_session->limits().balance -= 1;
}

void CVizianoSDM::onUnsubscribe(StreamSubscriber* subscriber) {
    VizianoSDM::onUnsubscribe(subscriber);
    m_session->limits().release(1);
}

void CVizianoSDM::onStrmData(P2PStrmData* packet) {
    VizianoSDM::onStrmData(packet);
    m_session->events().onStrmData(m_client->conferenceId(), m_client->streamId());
}

// Both casts may yield null, so methods test the pointers before use. The receiver is looked up
// only for the node's own streams.
VZStreamImpl::VZStreamImpl(SessionImpl* session, Stream* stream)
    : VZStream(stream->conferenceId(), stream->streamId(), stream->n0Did()),
      m_session(session),
      m_stream(stream, true),
      m_sdm(dynamic_cast<CVizianoSDM*>(stream->sdm())),
      m_receiver(stream->isMy() ? dynamic_cast<RDataReceiver*>(stream->rdm()) : nullptr) {
    m_session->addInternalRef();
}

VZStreamImpl::~VZStreamImpl() {
    // The stream goes on the io thread, where everything else it does runs.
    boost::asio::post(m_session->ioService(), [stream = std::move(m_stream)]() mutable { stream.reset(); });
    // Released last, because the post above still needs the session for its io service.
    m_session->releaseInternalRef();
}

const char* VZStreamImpl::name() { return m_stream->name().c_str(); }

// A foreign stream reports the delay its source announced. For an own stream the delay is read
// from the entry of the conference's first system proxy, and without a conference or proxy it is
// kNoDelay.
uint32_t VZStreamImpl::delay() {
    if (!m_stream->isMy()) return m_stream->announcedDelay();
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(conferenceId());
    RefObj::Ptr<Node> proxy = conference ? conference->members().getSystemProxy(0) : RefObj::Ptr<Node>();
    return proxy ? m_stream->snmEntry(proxy->did()).delay : BaseStream::kNoDelay;
}

uint32_t VZStreamImpl::flushedImageCount() { return m_sdm && m_sdm->own() ? m_sdm->framesSent() : 0; }

bool VZStreamImpl::isHaveActiveSubscribers() { return m_stream->haveSubscribers(); }

bool VZStreamImpl::isHaveMeta() { return m_sdm && m_sdm->hasMeta(); }

void VZStreamImpl::putMeta(const void* payload, unsigned length) {
    if (m_sdm) m_sdm->putMeta(payload, length);
}

// Closes the gathered blocks into one packet. With no data manager to take it, the packet's
// reference has to be dropped here.
void VZStreamImpl::sendBlocks(uint16_t type) {
    P2PStrmData* packet = m_writer.closePacket(true);
    packet->putU16(16, type);
    if (m_sdm)
        m_sdm->putPacket(packet);
    else
        packet->releaseRef();
}

void VZStreamImpl::putBlock(int id, const void* data, unsigned length) {
    // Sends the gathered blocks first if this one would reach the fill limit: 100 recorded bytes
    // and a 50-byte block are compared as 154. An empty writer is never sent, so an oversized
    // block still gets in.
    if (m_writer.count() != 0 && m_writer.recordBytes() + length + 4 >= kVZBlocksFill) sendBlocks(kVZBlocks);
    m_writer.addBlock(uint32_t(id) & 0xFFFF, length, data);
}

// Sends the remaining blocks under the type that ends a screen. With nothing gathered it sends no
// packet and returns false.
bool VZStreamImpl::flushScreen() {
    if (m_writer.count() == 0) return false;
    sendBlocks(kVZBlocksEnd);
    return true;
}

void VZStreamImpl::putRaw(const void* data, unsigned length) {
    if (m_sdm) m_sdm->putRaw(data, length);
}

void VZStreamImpl::putSingleRaw(const void* data, unsigned length, unsigned key) {
    if (m_sdm) m_sdm->putSingleRaw(data, length, key);
}

void VZStreamImpl::setCursors(const void* data, unsigned length) {
    if (m_sdm) m_sdm->setCursors(data, length);
}

void VZStreamImpl::sendRData(unsigned sid, unsigned type, const void* data, unsigned length, bool ack) {
    if (sid > P2PStrmRData::kMaxSid) {
        LOGF(Log::PNC, "SID is too large 0x%08X", sid);
        // The limit doubles as a bit mask, so an oversized sid keeps its low bits and is still
        // sent.
        sid &= P2PStrmRData::kMaxSid;
    }
    auto* packet = new P2PStrmRData(length, data);
    packet->putU32(8, conferenceId());
    packet->putU32(12, streamId());
    packet->putU32(20, type);
    packet->putU32(24, sid);
    // The handler holds its own reference to the stream, since this object may be destroyed before
    // it runs.
    RefObj::Ptr<Stream> stream = m_stream;
    boost::asio::dispatch(m_session->ioService(), [stream, packet, ack] {
        // The stream may have closed while the handler was queued; the packet is then released, as
        // nobody else will take it.
        if (stream->closed() || !stream->rdm()) {
            packet->releaseRef();
            return;
        }
        stream->rdm()->sendNewData(packet, ack);
    });
}

void VZStreamImpl::rewindData() {
    m_lastId = 0;
    if (m_sdm) m_sdm->rewindData();
}

// Walks the stored packets by remembering the index of the last one returned. Null means there is
// nothing further for now, and rewindData starts the walk again from 0.
Data* VZStreamImpl::nextData() {
    P2PStrmData* packet = nullptr;
    if (!m_sdm || !m_sdm->nextDP(packet, m_lastId)) return nullptr;
    m_lastId = packet->index();
    return new StrmDataImpl(*m_session, packet);
}

Data* VZStreamImpl::nextRData() {
    if (!m_receiver) {
        LOGF(Log::PNC, "Try get RData with NULL RD Receiver");
        return nullptr;
    }
    P2PStrmRData* packet = m_receiver->popPacket();
    return packet ? new StrmRDataImpl(*m_session, packet) : nullptr;
}

}  // namespace DP
