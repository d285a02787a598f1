#include "cvn_common/ASIO/TCPAcceptor.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using cvn::testing::RecordingProtocol;
using cvn::testing::runUntil;
using Events = RecordingProtocol::Events;

namespace {

// Makes "Connection" streams with recording protocols.
class Factory : public ASIO::IConnectionFactory {
public:
    explicit Factory(boost::asio::io_context& io) : m_io(io) {}
    ASIO::Connection* newConnection(unsigned tag) override {
        EXPECT_EQ(tag, 0u);
        if (stopAfter-- == 0) return nullptr;
        events.push_back(std::make_shared<Events>());
        return new ASIO::Connection(m_io, new RecordingProtocol(events.back()), "Connection");
    }
    std::vector<std::shared_ptr<Events>> events;
    int stopAfter = 1000;

private:
    boost::asio::io_context& m_io;
};

}  // namespace

TEST(TCPAcceptorTest, AcceptsClientsIntoFreshConnections) {
    boost::asio::io_context io;
    Factory factory(io);
    auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(&factory, io);
    acceptor->setAddr("127.0.0.1", 0);
    acceptor->prepare(false);
    acceptor->start();
    uint16_t port = uint16_t(acceptor->localPort());
    acceptor.reset();  // A started acceptor keeps accepting without its user.
    cvn::testing::LogCapture capture;
    cvn::testing::TcpPeer first = cvn::testing::TcpPeer::connectTo(port);
    cvn::testing::TcpPeer second = cvn::testing::TcpPeer::connectTo(port);
    ASSERT_TRUE(runUntil(io, [&] { return factory.events.size() >= 3 && factory.events[1]->connected == 1; }));
    first.sendAll("one");
    second.sendAll("two");
    ASSERT_TRUE(
        runUntil(io, [&] { return factory.events[0]->received == "one" && factory.events[1]->received == "two"; }));
    EXPECT_TRUE(capture.contains(Log::INF, "New client connected to Connection: "));
    EXPECT_TRUE(capture.contains(Log::INF, " from 127.0.0.1:"));
}

TEST(TCPAcceptorTest, BusyPortAndBadAddress) {
    boost::asio::io_context io;
    Factory factory(io);
    cvn::testing::TcpListener busy;
    auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(&factory, io);
    acceptor->setAddr("127.0.0.1", busy.port());
    try {
        acceptor->prepare(false);
        FAIL() << "bound a busy port";
    } catch (const Exception& e) {
        std::string expected = "Can't open TCP socket on 127.0.0.1:" + std::to_string(busy.port()) + ". bind: ";
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
        EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
    }
    EXPECT_THROW(acceptor->setAddr("not an address", 1), boost::system::system_error);
}

TEST(TCPAcceptorTest, FactoryReturningNullStopsAccepting) {
    boost::asio::io_context io;
    Factory factory(io);
    factory.stopAfter = 0;
    int32_t before = ASIO::TCPAcceptor::s_objectsCount.load();
    {
        auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(&factory, io);
        EXPECT_EQ(ASIO::TCPAcceptor::s_objectsCount.load(), before + 1);
        acceptor->setAddr("127.0.0.1", 0);
        acceptor->prepare(true);
        acceptor->start();
    }
    // Nothing pending holds it: it is gone.
    EXPECT_EQ(ASIO::TCPAcceptor::s_objectsCount.load(), before);
}
