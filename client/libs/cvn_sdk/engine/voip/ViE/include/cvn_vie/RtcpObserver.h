#pragma once

#include "cvn_vie/ViETypes.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

namespace mediakit {
class Transport;
}

namespace vz::ViE {

// The RTCP messages the channel exchanges with the media server beside the kit's own: the client configuration it
// sends, the flow-control and picture-loss packets it receives, and its key-frame requests. Takes no part in
// peer-to-peer calls. No lock: the channel serialises every call.
class RtcpObserver {
public:
    struct ClientConfig {
        ClientConfig() = default;
        ClientConfig(const ClientConfig& other) = default;
        // Counts the assignment in revision; the other's revision is not taken.
        ClientConfig& operator=(const ClientConfig& other);
        // revision takes no part.
        bool operator==(const ClientConfig& other) const;
        bool operator!=(const ClientConfig& other) const { return !(*this == other); }

        uint32_t revision = 0;
        // Bit j: receive slot j (0 to 24) is in use.
        uint32_t mask = 0;
        // The best flow quality this client sends; -1 none.
        int32_t txQuality = -1;
        std::map<uint32_t, FlowQuality::Type> slots;
        // Slot -> the session it is locked to.
        std::map<uint32_t, uint32_t> locks;
    };

    // One RTCP packet, parsed from or to be written to the wire.
    struct Packet {
        Packet() = default;
        // Throws VoIPException on a short header, a version other than 2 or a length past the bytes given.
        Packet(const uint8_t* data, size_t length);
        // The packet and its children, at most capacity bytes; returns the bytes written.
        size_t serialize(uint8_t* out, size_t capacity) const;

        uint8_t type = 0;
        uint8_t count = 0;
        uint16_t length = 0;
        uint32_t ssrc = 0;
        // Types 204 and 206 only; not owned.
        const uint8_t* payload = nullptr;
        size_t payloadSize = 0;
        std::list<Packet> children;
    };

    RtcpObserver();

    // A picture-loss indication for this media SSRC arrived.
    virtual void onKeyFrameRequested(unsigned ssrc) = 0;
    // Bit t: the server wants flow quality t transmitted.
    virtual void onFlowControlStatus(int mask) = 0;
    virtual void onStreamsNumberStatus(unsigned count) = 0;

    // slotBase: bits 8-15 of the session id, the base of the receive slots' SSRCs. A zero ssrc disables sending.
    void setLocalSSRC(unsigned ssrc, unsigned slotBase);
    // Not owned; null disables sending.
    void setTransport(mediakit::Transport* transport, bool p2p);
    const ClientConfig& clientConfig() const { return m_clientConfig; }
    // Sends the configuration on every call (not peer to peer, with a transport and a local SSRC); a changed one
    // is stored with the next revision and logged.
    void sendClientConfig(const ClientConfig& config);
    void sendKeyFrameRequest(unsigned slot, unsigned mediaSsrc);
    // One received datagram. Malformed packets are logged and end the parse; nothing is thrown.
    void onIncomingData(const uint8_t* data, size_t length);

protected:
    ~RtcpObserver();

private:
    void onApplicationPacket(const Packet& packet);

    uint32_t m_localSsrc = 0;
    uint32_t m_slotSsrcBase = 0;
    ClientConfig m_clientConfig;
    mediakit::Transport* m_transport = nullptr;  // Owned by the channel's media path; outlives every send.
    bool m_p2p = false;
};

namespace RTCP {

// A byte buffer that RTCP packets are written into one after the other.
class PacketWriter {
public:
    PacketWriter(uint8_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    uint8_t* buffer() const { return m_buffer; }
    size_t capacity() const { return m_capacity; }
    size_t used() const { return m_used; }

private:
    friend class EntryWriter;
    uint8_t* m_buffer;  // Not owned.
    size_t m_capacity;
    size_t m_used = 0;
};

// One packet reserved at the writer's end; commit pads it to whole words and writes its length.
class EntryWriter {
public:
    // Throws Exception when the writer has no room for size bytes.
    EntryWriter(PacketWriter& writer, size_t size);
    ~EntryWriter();
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    uint8_t* data() const { return m_writer.m_buffer + m_start; }
    void commit();

private:
    PacketWriter& m_writer;
    size_t m_start;
    size_t m_size;
};

// The client-configuration packet with its header laid out: streams in both nibbles, the slot count.
class ZORNClientConfigWriter : public EntryWriter {
public:
    ZORNClientConfigWriter(PacketWriter& writer, uint32_t streams, uint32_t slots);
};

}  // namespace RTCP

}  // namespace vz::ViE
