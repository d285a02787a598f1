/*
 * Builds and parses the RTCP control packets of a video session. Outgoing data starts with an
 * empty receiver report carrying the local SSRC, followed either by a ZORN application entry with
 * the wanted streams and slots or by a picture loss indication. Incoming data is cut into packets
 * by Packet, and onIncomingData passes flow control masks and key frame requests on to the
 * handlers. Nothing is sent before setTransport and setLocalSSRC have supplied a transport and a
 * non-zero SSRC.
 */
#include "cvn_vie/RtcpObserver.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_voip_core/VoIPException.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace vz::ViE {

namespace {

constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kApplication = 204;
constexpr uint8_t kPayloadFeedback = 206;
constexpr uint8_t kClientConfigSubtype = 1;
constexpr uint8_t kFlowControlSubtype = 2;
constexpr uint8_t kPictureLoss = 1;
// The common RTCP header takes 4 bytes and the SSRC after it another 4; the payload starts behind
// both.
constexpr size_t kHeaderSize = 8;
constexpr size_t kClientConfigBuffer = 1400;
constexpr size_t kKeyFrameBuffer = 256;
// The largest client config takes 8 + 32 + 8 * 25 = 240 bytes, which fits kClientConfigBuffer.
constexpr uint32_t kMaxSlots = 25;
const uint8_t kName[4] = {'Z', 'O', 'R', 'N'};

uint32_t readBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writeBe32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// For the words of the client config body, which go out little-endian, unlike the header fields.
void writeLe32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The session id goes out least significant byte first, as in the flows' SSRCs.
uint32_t senderSsrcOnWire(uint32_t sessionId) { return __builtin_bswap32(sessionId); }

bool hasName(const RtcpObserver::Packet& packet) {
    return packet.payloadSize >= 4 && std::memcmp(packet.payload, kName, 4) == 0;
}

}  // namespace

// Leaves out the other side's revision and counts its own up instead: assigning a config of
// revision 9 to one at 3 gives 4. A changed config thus goes out under a new number.
RtcpObserver::ClientConfig& RtcpObserver::ClientConfig::operator=(const ClientConfig& other) {
    mask = other.mask;
    txQuality = other.txQuality;
    slots = other.slots;
    locks = other.locks;
    ++revision;
    return *this;
}

// Revision is not compared, since it counts assignments and says nothing about the content.
bool RtcpObserver::ClientConfig::operator==(const ClientConfig& other) const {
    return mask == other.mask && txQuality == other.txQuality && slots == other.slots && locks == other.locks;
}

// Parses one packet in place: payload points into data, which must outlive this object. The length
// field counts 32-bit words minus one, so a length of 2 means 12 bytes, 4 of them payload.
RtcpObserver::Packet::Packet(const uint8_t* data, size_t available) {
    if (available < kHeaderSize) throw VoIPException("malformed header size");
    const unsigned version = data[0] >> 6;
    if (version != 2) throw VoIPException("unsupported version(" + std::to_string(version) + ")");
    count = data[0] & 0x1F;
    type = data[1];
    length = uint16_t(data[2] << 8 | data[3]);
    ssrc = readBe32(data + 4);
    const size_t size = (size_t(length) + 1) * 4;
    // Keeps the payload and the step of the loop in onIncomingData inside the received buffer.
    if (size > available) throw VoIPException("malformed block size");
    // A length of 0 announces a packet shorter than its own header: it has no payload.
    if ((type == kApplication || type == kPayloadFeedback) && size > kHeaderSize) {
        payload = data + kHeaderSize;
        payloadSize = size - kHeaderSize;
    }
}

// Writes this packet and then its children back to back. Returns the bytes written, or 0 when the
// packet itself does not fit. The length field goes out as the caller set it, so it must agree
// with payloadSize.
size_t RtcpObserver::Packet::serialize(uint8_t* out, size_t capacity) const {
    const bool withPayload = (type == kApplication || type == kPayloadFeedback) && payloadSize != 0;
    const size_t size = kHeaderSize + (withPayload ? payloadSize : 0);
    if (size > capacity) return 0;
    out[0] = uint8_t(0x80 | (count & 0x1F));
    out[1] = type;
    out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(length);
    writeBe32(out + 4, ssrc);
    if (withPayload) std::memcpy(out + kHeaderSize, payload, payloadSize);
    size_t written = size;
    for (const Packet& child : children) {
        const size_t childSize = child.serialize(out + written, capacity - written);
        if (childSize == 0) break;
        written += childSize;
    }
    return written;
}

RtcpObserver::RtcpObserver() = default;

RtcpObserver::~RtcpObserver() = default;

void RtcpObserver::setLocalSSRC(unsigned ssrc, unsigned slotBase) {
    m_localSsrc = ssrc;
    m_slotSsrcBase = slotBase;
}

void RtcpObserver::setTransport(mediakit::Transport* transport, bool p2p) {
    m_transport = transport;
    m_p2p = p2p;
}

void RtcpObserver::sendClientConfig(const ClientConfig& config) {
    if (m_transport == nullptr || m_p2p || m_localSsrc == 0) return;
    // Revision 0 means that nothing was stored yet, so the first call counts as a change even if
    // config equals the defaults. An unchanged config is sent again under its old revision.
    const bool changed = m_clientConfig.revision == 0 || m_clientConfig != config;
    if (changed) m_clientConfig = config;
    const ClientConfig& sent = m_clientConfig;

    // The slot table runs up to the highest bit set: mask 0b101 gives 3 slots, with slot 1 sent as
    // zeros.
    uint32_t slots = 0;
    for (uint32_t bit = 0; bit < kMaxSlots; ++bit)
        if (sent.mask & (1u << bit)) slots = bit + 1;

    if (changed && Log::enabled(Log::EVT)) {
        std::string text = "tx_quality=" + std::to_string(sent.txQuality);
        char mask[16];
        std::snprintf(mask, sizeof mask, "%x", sent.mask);
        text += std::string(", mask=0x") + mask + ", num_of_slots=" + std::to_string(slots) + ", locks=";
        for (const auto& [slot, id] : sent.locks) text += "[" + std::to_string(slot) + ":" + std::to_string(id) + "] ";
        text += ", slots=";
        for (const auto& [slot, quality] : sent.slots)
            text += "[" + std::to_string(slot) + ":" + std::to_string(int(quality)) + "] ";
        LOGF(Log::EVT, "Client config is updated: %s", text.c_str());
    }

    uint8_t buffer[kClientConfigBuffer] = {};
    RTCP::PacketWriter writer(buffer, sizeof buffer);
    {
        RTCP::EntryWriter report(writer, kHeaderSize);
        report.data()[1] = kReceiverReport;
        writeBe32(report.data() + 4, senderSsrcOnWire(m_localSsrc));
        // Must come before the next entry is constructed, because that one starts where the
        // committed bytes end.
        report.commit();
    }
    const int streams = FlowQuality::typeToNumOfStreams(sent.txQuality);
    RTCP::ZORNClientConfigWriter entry(writer, uint32_t(streams), slots);
    uint8_t* body = entry.data();
    writeLe32(body + 16, sent.revision);
    writeLe32(body + 20, 0x0000FFFF);
    uint32_t imageSizes = 0;
    const int shifts[3] = {0, 28, 24};
    int placed = 0;
    // Packs the image sizes of the types from txQuality upwards. With txQuality 1, type 1 lands at
    // shift 0 and type 2 at shift 28, and shift 24 stays empty.
    for (int type = 0; type < 3; ++type) {
        if (type < sent.txQuality) continue;
        imageSizes |= uint32_t(FlowQuality::typeToImageSize(FlowQuality::Type(type))) << shifts[placed++];
    }
    writeLe32(body + 24, imageSizes);
    for (uint32_t j = 0; j < slots; ++j) {
        uint32_t ssrc = 0;
        uint32_t request = 0;
        uint32_t locked = 0;
        uint32_t image = 0;
        if (sent.mask & (1u << j)) {
            const auto quality = sent.slots.find(j);
            if (quality != sent.slots.end()) image = uint32_t(FlowQuality::typeToImageSize(quality->second));
            const auto lock = sent.locks.find(j);
            if (lock != sent.locks.end()) locked = lock->second;
            ssrc = m_slotSsrcBase | j;
            request = image << 28 | locked;
        }
        writeLe32(body + 32 + 8 * j, ssrc);
        writeLe32(body + 36 + 8 * j, request);
        if (changed) LOGF(Log::EVT, " slot#%u: ssrc=0x%x, sid=%u, img=%u", j, ssrc, locked, image);
    }
    entry.commit();
    m_transport->SendRtcp(buffer, writer.used());
}

// Sends 20 bytes: an 8-byte receiver report with a 12-byte picture loss indication as its child.
// The payload points at a local array, so it has to be serialized before returning. Works in
// peer-to-peer calls too, unlike sendClientConfig.
void RtcpObserver::sendKeyFrameRequest(unsigned, unsigned mediaSsrc) {
    if (m_transport == nullptr || m_localSsrc == 0) return;
    uint8_t media[4];
    writeBe32(media, mediaSsrc);
    Packet report;
    report.type = kReceiverReport;
    report.length = 1;
    report.ssrc = senderSsrcOnWire(m_localSsrc);
    Packet pli;
    pli.type = kPayloadFeedback;
    pli.count = kPictureLoss;
    pli.length = 2;
    pli.ssrc = report.ssrc;
    pli.payload = media;
    pli.payloadSize = sizeof media;
    report.children.push_back(pli);
    uint8_t buffer[kKeyFrameBuffer];
    const size_t size = report.serialize(buffer, sizeof buffer);
    m_transport->SendRtcp(buffer, size);
}

// Expects 4 name bytes, an entry count and then one byte per entry. A count of 0 still reports a
// mask of 0.
void RtcpObserver::onApplicationPacket(const Packet& packet) {
    if (!hasName(packet) || m_p2p || packet.count != kFlowControlSubtype) return;
    if (packet.payloadSize < 5) {
        LOGF(Log::WRN, "RTCP flow control without entry count ignored");
        return;
    }
    const size_t entries = packet.payload[4];
    if (entries > packet.payloadSize - 5) {
        LOGF(Log::WRN, "RTCP flow control ignored: %zu entries in %zu bytes", entries, packet.payloadSize - 5);
        return;
    }
    int mask = 0;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t entry = packet.payload[5 + i];
        // The high nibble must be non-zero for the entry to count; the low one is the image size.
        // So 0x0C adds nothing, while 0x1C sets the bit of the type with size code 12.
        if (entry >= 16) mask |= 1 << FlowQuality::imageSizeToType(entry & 0x0F);
    }
    onFlowControlStatus(mask);
}

// A malformed packet ends the walk through an exception, but the packets before it have been
// handled by then.
void RtcpObserver::onIncomingData(const uint8_t* data, size_t length) {
    size_t offset = 0;
    try {
        while (offset < length) {
            const Packet packet(data + offset, length - offset);
            if (packet.type == kApplication) {
                onApplicationPacket(packet);
            } else if (packet.type == kPayloadFeedback && packet.count == kPictureLoss && packet.length == 2 &&
                       packet.payloadSize >= 4) {
                onKeyFrameRequested(readBe32(packet.payload));
            }
            // Moves on by at least 4 bytes, even for a length of 0, so the loop comes to an end.
            offset += (size_t(packet.length) + 1) * 4;
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "RTCP packet parsing error: %s", e.what());
    }
}

namespace RTCP {

// Claims zeroed bytes behind the committed ones and sets version 2. The writer's used count moves
// in commit, so two entries open at once would share the same bytes.
EntryWriter::EntryWriter(PacketWriter& writer, size_t size) : m_writer(writer), m_start(writer.m_used), m_size(size) {
    if (writer.m_used + size > writer.m_capacity)
        Exception::raisef("No space for RTCP entry (requested: %u bytes, have: %u, used: %u)", unsigned(size),
                          unsigned(writer.m_capacity), unsigned(writer.m_used));
    uint8_t* p = data();
    std::memset(p, 0, size);
    if (size != 0) p[0] = 0x80;
}

// Commits an entry left open. An exception leaving a destructor would end the program, so it is
// logged instead.
EntryWriter::~EntryWriter() {
    if (m_size == 0) return;
    try {
        commit();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

void EntryWriter::commit() {
    if (m_size == 0) return;
    // A 10-byte entry grows to 12: the last byte holds the padding count 2, bit 0x20 announces it,
    // and the length field becomes 12 / 4 - 1 = 2.
    if (m_size % 4 != 0) {
        const size_t padding = 4 - m_size % 4;
        const size_t padded = m_size + padding;
        if (m_start + padded > m_writer.m_capacity)
            Exception::raisef("No space for RTCP entry (requested: %u bytes, have: %u, used: %u)", unsigned(padded),
                              unsigned(m_writer.m_capacity), unsigned(m_writer.m_used));
        uint8_t* p = data();
        std::memset(p + m_size, 0, padding);
        p[padded - 1] = uint8_t(padding);
        p[0] |= 0x20;
        m_size = padded;
    }
    const size_t words = m_size / 4 - 1;
    data()[2] = uint8_t(words >> 8);
    data()[3] = uint8_t(words);
    m_writer.m_used += m_size;
    // Marks the entry as committed, which turns a second commit and the destructor into no-ops.
    m_size = 0;
}

// The size is a multiple of 4 for any slot count, so commit adds no padding: 3 slots give 56 bytes
// and a length field of 13.
ZORNClientConfigWriter::ZORNClientConfigWriter(PacketWriter& writer, uint32_t streams, uint32_t slots)
    : EntryWriter(writer, 32 + 8 * size_t(slots)) {
    uint8_t* p = data();
    p[0] = uint8_t((p[0] & ~0x1F) | kClientConfigSubtype);
    p[1] = kApplication;
    std::memcpy(p + 8, kName, 4);
    p[14] = uint8_t((streams & 0x0F) << 4 | (streams & 0x0F));
    p[15] = uint8_t(slots);
}

}  // namespace RTCP

}  // namespace vz::ViE
