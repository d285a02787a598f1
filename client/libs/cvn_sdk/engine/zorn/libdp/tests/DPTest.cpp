#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/Session.h"

#include "cvn_common/ASIO/Connection.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <string>

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

TEST(DPPackets, WireBytes) {
    const DP::Packets::Connect connect(0x0A010203, 0x2345);  // 10.1.2.3
    const struct {
        const char* name;
        std::string encoded;
        std::string expected;
    } rows[] = {
        {"StartTLS", DP::Packets::StartTLS().bytes(), bytes({8, 0, 0, 0, 0x03, 0x0a, 0, 0})},
        {"Connect", connect.bytes(), bytes({14, 0, 0, 0, 0x02, 0x0a, 0, 0, 0x03, 0x02, 0x01, 0x0a, 0x45, 0x23})},
        {"Bye", DP::Packets::Bye().bytes(), bytes({8, 0, 0, 0, 10, 0, 0, 0})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.encoded, row.expected);
    }
}

TEST(DPSession, ReplacementRunsLaterOnTheIoContextAndOnlyOverTheOldStream) {
    boost::asio::io_context io;
    DP::Session session(io);
    boost::shared_ptr<ASIO::IOStream> first(new ASIO::ClientConnection(io, nullptr, "first"));
    boost::shared_ptr<ASIO::IOStream> second(new ASIO::ClientConnection(io, nullptr, "second"));
    boost::shared_ptr<ASIO::IOStream> third(new ASIO::ClientConnection(io, nullptr, "third"));
    session.setServerConnection(first);

    session.replaceServerConnection(first.get(), second.get());
    EXPECT_EQ(session.serverConnection(), first);  // Not before the io context ran it.
    io.poll();
    EXPECT_EQ(session.serverConnection(), second);

    // A replacement of a stream the session no longer holds changes nothing.
    session.replaceServerConnection(first.get(), third.get());
    io.restart();
    io.poll();
    EXPECT_EQ(session.serverConnection(), second);

    // The new stream stays alive through the session alone.
    ASIO::IOStream* held = second.get();
    second.reset();
    EXPECT_EQ(session.serverConnection().get(), held);
}

}  // namespace
