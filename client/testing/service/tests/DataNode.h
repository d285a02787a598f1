#pragma once

// A data node as the tests of the local service's share servers write it: its connection read packet by packet, its
// hello, its admission and its joins.
#include "cvn_testing/DataWire.h"
#include "cvn_testing/Loopback.h"

#include <cstdint>
#include <string>

namespace data_node {

namespace dw = cvn::testing::datawire;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;

// One node's connection, read packet by packet.
struct Peer {
    explicit Peer(uint16_t port) : tcp(TcpPeer::connectTo(port)) {}

    // The next whole packet; empty when none came within the bound.
    std::string next(Millis bound = Millis(3000)) {
        std::string header = tcp.readExactly(8, bound);
        if (header.size() < 8) return {};
        const uint32_t size = dw::u32At(header, 0);
        if (size < 8) return {};
        std::string body = tcp.readExactly(size - 8, bound);
        return body.size() == size - 8 ? header + body : std::string();
    }
    // The next packet of this type, skipping others (KeepAlive and the like).
    std::string expect(uint32_t type) {
        for (int i = 0; i < 20; ++i) {
            const std::string packet = next();
            if (packet.empty()) return {};
            if (dw::u32At(packet, 4) == type) return packet;
        }
        return {};
    }
    void send(const std::string& packet) { tcp.sendAll(packet); }

    static std::string hello(const std::string& name, uint16_t p2pPort) {
        return dw::Writer()
            .u32(dw::kVersion)
            .u32(0)
            .u32(0x7F000001)
            .u16(p2pPort)
            .u32(0)
            .u32(0)
            .u16(0)
            .kvText(dw::KeyName, name)
            .packet(dw::Hello);
    }
    // Ready, Hello, Welcome: the node's DID.
    uint32_t admit(const std::string& name, uint16_t p2pPort = 0) {
        if (expect(dw::Ready).empty()) return 0;
        send(hello(name, p2pPort));
        const std::string welcome = expect(dw::Welcome);
        return welcome.size() == 20 ? dw::u32At(welcome, 8) : 0;
    }
    uint32_t join(const std::string& conference) {
        send(dw::Writer().text(conference).packet(dw::CnfJoin));
        const std::string joined = expect(dw::CnfJoined);
        return joined.empty() ? 0 : dw::u32At(joined, 8);
    }

    TcpPeer tcp;
};

}  // namespace data_node
