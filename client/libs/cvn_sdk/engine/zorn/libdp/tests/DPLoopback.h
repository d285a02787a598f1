#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/P2PBaseProtocol.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include "DPWire.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dptest {

using cvn::testing::runUntil;
using cvn::testing::TcpListener;
using cvn::testing::TcpPeer;

// What a connection's protocol saw, kept beyond the protocol's life.
struct Seen {
    std::vector<std::string> errors;
    int closed = 0;
    std::vector<uint32_t> roundTrips;
};

template <class Base>
class Recording : public Base {
public:
    explicit Recording(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_seen->errors.push_back(error.message());
        Base::onError(stream, op, error);
    }
    void onClose(ASIO::IOStream* stream) override {
        ++m_seen->closed;
        Base::onClose(stream);
    }
    bool onPong(uint32_t roundTrip) override {
        m_seen->roundTrips.push_back(roundTrip);
        return Base::onPong(roundTrip);
    }
    void applyPacket(DP::Packets::BasePacket* packet) override {
        if (packet->type() == DP::Packets::kP2PLimitsInfo) throw std::runtime_error("limits refused");
        if (packet->type() == DP::Packets::kN2NInfo) Exception::raise("node report refused");
        Base::applyPacket(packet);
    }
    // Lets pings go, as a finished handshake does.
    void openPings() { --this->m_pingsOutstanding; }

protected:
    std::shared_ptr<Seen> m_seen;
};

class TestP2P : public Recording<DP::P2PBaseProtocol> {
public:
    using Recording::Recording;
    void getStream(uint32_t conferenceId, uint32_t streamId, RefObj::Ptr<DP::BaseStream>& stream) override {
        auto it = streams.find({conferenceId, streamId});
        if (it != streams.end()) stream = it->second;
    }
    void setPeerVersion(uint32_t version) { m_peerVersion = version; }
    std::map<std::pair<uint32_t, uint32_t>, RefObj::Ptr<DP::BaseStream>> streams;
};

using TestControl = Recording<DP::ControlProtocol>;

// One protocol end over a TCP connection to a raw peer on 127.0.0.1 that writes and reads the wire bytes itself.
class DPLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    template <class P>
    P* open() {
        auto* protocol = new P(seen);
        auto* connection = new ASIO::ClientConnection(io, protocol, "ClientConnection");
        stream.reset(connection);
        connection->connect("127.0.0.1", listener.port(), 5);
        EXPECT_TRUE(runUntil(io, [&] { return stream->streamState() == ASIO::IOStream::Connected; }));
        peer = std::make_unique<TcpPeer>(listener.accept());
        return protocol;
    }

    void flush() {
        runUntil(io, [&] { return stream->isSendQueueEmpty(); });
    }

    // The next packet the client wrote, whole; empty when none came within the bound. The io context runs
    // meanwhile, so that the client's writes go on.
    std::string nextPacket(cvn::testing::Millis bound = cvn::testing::kWaitBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (pending.size() >= 8 && pending.size() >= readLe32(pending, 0)) {
                const std::string packet = pending.substr(0, readLe32(pending, 0));
                pending.erase(0, packet.size());
                return packet;
            }
            if (std::chrono::steady_clock::now() >= deadline) return "";
            cvn::testing::runReady(io);
            peer->readSomeInto(pending, cvn::testing::Millis(5));
        }
    }

    void TearDown() override {
        if (stream) stream->close();
        stream.reset();
        peer.reset();
        // Pending completions hold the connection; they end here, before the clock goes.
        io.restart();
        io.run_for(std::chrono::milliseconds(200));
    }

    // Runs the io context until the connection closed.
    bool closes() {
        return runUntil(io, [&] { return seen->closed > 0; });
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    TcpListener listener;
    boost::shared_ptr<ASIO::IOStream> stream;
    std::unique_ptr<TcpPeer> peer;
    std::string pending;  // read from the peer, not yet a whole packet
};

}  // namespace dptest
