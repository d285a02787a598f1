#include "cvn_common/ASIO/TCPAcceptor.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include "ThrowKinds.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Throws from the start of every accepted connection.
class ThrowingFactory : public Factory {
public:
    ThrowingFactory(boost::asio::io_context& io, ThrowKind kind) : Factory(io), m_kind(kind) {}
    void onConnected(ASIO::Connection*, unsigned) override { throwKind(m_kind, "boom"); }

private:
    ThrowKind m_kind;
};

// While alive, the process may open no further descriptor: its limit is the lowest free number.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit tight = m_saved;
        tight.rlim_cur = rlim_t(lowestFree);
        m_set = lowestFree >= 0 && ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

size_t linesWith(const cvn::testing::LogCapture& capture, uint32_t level, const std::string& text) {
    const auto lines = capture.lines();
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const cvn::testing::CapturedLine& line) {
        return line.level == level && line.text.find(text) != std::string::npos;
    }));
}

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

TEST(TCPAcceptorTest, AcceptErrorIsLoggedAndRetriedUntilItClears) {
    boost::asio::io_context io;
    Factory factory(io);
    auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(&factory, io);
    acceptor->setAddr("127.0.0.1", 0);
    acceptor->prepare(false);
    cvn::testing::LogCapture capture;
    // The kernel completes the connection; it waits in the backlog for an accept that has no descriptor to give.
    cvn::testing::TcpPeer client = cvn::testing::TcpPeer::connectTo(uint16_t(acceptor->localPort()));
    ASSERT_TRUE(client.valid());
    const std::string failure =
        "Error in TCPAcceptor::onAccept #" + std::to_string(EMFILE) + " - " + std::strerror(EMFILE) + " retry in 500ms";
    {
        const NoFreeDescriptors full;
        ASSERT_TRUE(full.set());
        acceptor->start();
        ASSERT_TRUE(runUntil(io, [&] { return linesWith(capture, Log::FLT, failure) >= 2; }));
    }
    const auto accepted = [&]() -> Events* {
        for (const auto& events : factory.events)
            if (events->connected == 1) return events.get();
        return nullptr;
    };
    EXPECT_EQ(accepted(), nullptr);
    // Once a descriptor is free again, the next retry takes the waiting client.
    ASSERT_TRUE(runUntil(io, [&] { return accepted() != nullptr; }));
    client.sendAll("late");
    ASSERT_TRUE(runUntil(io, [&] { return accepted()->received == "late"; }));
}

TEST(TCPAcceptorTest, ExceptionStartingAClientIsLoggedByKindAndAcceptingGoesOn) {
    struct Case {
        const char* name;
        ThrowKind kind;
        std::string logged;
    };
    const Case cases[] = {
        {"engine exception", ThrowKind::Engine, "Exception 'Exception' in TCPAcceptor::onAccept: boom"},
        {"boost exception", ThrowKind::Boost, "Boost exception in TCPAcceptor::onAccept: "},
        {"standard exception", ThrowKind::Standard, "Exception in TCPAcceptor::onAccept: boom"},
        {"anything else", ThrowKind::Unknown, "Unknown exception in TCPAcceptor::onAccept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        ThrowingFactory factory(io, c.kind);
        auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(&factory, io);
        acceptor->setAddr("127.0.0.1", 0);
        acceptor->prepare(false);
        acceptor->start();
        cvn::testing::LogCapture capture;
        cvn::testing::TcpPeer first = cvn::testing::TcpPeer::connectTo(uint16_t(acceptor->localPort()));
        ASSERT_TRUE(runUntil(io, [&] { return linesWith(capture, Log::FLT, c.logged) == 1; }));
        if (c.kind == ThrowKind::Boost) {
            EXPECT_EQ(linesWith(capture, Log::FLT, "boom"), 1u);
        }
        // The next client still finds an accept waiting.
        cvn::testing::TcpPeer second = cvn::testing::TcpPeer::connectTo(uint16_t(acceptor->localPort()));
        ASSERT_TRUE(runUntil(io, [&] { return linesWith(capture, Log::FLT, c.logged) == 2; }));
        EXPECT_EQ(factory.events.size(), 3u);
    }
}
