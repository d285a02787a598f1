#include "cvn_libdp/DP/Events.h"

#include "DPTestStreams.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/Session.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace DP::Packets;

class Listener : public DP::IEventListener {
public:
    void detstroyEventListener() override { ++destroyed; }
    void onSrvConnectionChanged(int) override {}
    void onCnfJoined(uint32_t) override {
        ++joined;
        if (throwOnJoin) throw std::runtime_error("listener refused");
    }
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {
        inside = true;
        // Bounded: the test releases it within a second.
        cvn::testing::eventually([this] { return release.load(); }, std::chrono::seconds(1),
                                 std::chrono::milliseconds(5));
        left = true;
    }
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override { ++data; }
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

    std::atomic<int> destroyed{0};
    std::atomic<int> joined{0};
    std::atomic<int> data{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
    bool throwOnJoin = false;
};

TEST(DPEvents, ResetWaitsForACallbackOnAnotherThread) {
    DP::EventMgr events;
    Listener listener;
    events.setListener(&listener);
    std::thread raiser([&] { events.onStrmStarted(1, 2); });
    ASSERT_TRUE(cvn::testing::eventually([&] { return listener.inside.load(); }, std::chrono::seconds(1),
                                         std::chrono::milliseconds(5)));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listener.release = true;
    });
    events.reset();
    EXPECT_TRUE(listener.left);  // reset returned only after the callback had
    EXPECT_EQ(listener.destroyed, 1);
    raiser.join();
    releaser.join();
    events.reset();  // no listener: nothing more
    EXPECT_EQ(listener.destroyed, 1);
}

TEST(DPEvents, ListenerExceptionsAndNoListener) {
    cvn::testing::LogCapture logs;
    DP::EventMgr events;
    // Without a listener an event is dropped at once, not held for one; the bound is loose for a loaded machine.
    const auto start = std::chrono::steady_clock::now();
    events.onCnfJoined(3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(logs.contains(Log::DBG, "DP event onCnfJoined dropped: no listener"));
    Listener listener;
    listener.throwOnJoin = true;
    events.setListener(&listener);
    events.onCnfJoined(3);
    int lines = 0;
    for (const auto& line : logs.lines())
        if (line.text.find("Exception in DP event listener: listener refused") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(events.inFlight(), 0);
    events.reset();
}

class CountingSession : public DP::Session {
public:
    using Session::Session;
    void onLastRefReleased() override {
        ++lastReleased;
        onOwnThread = io.get_executor().running_in_this_thread();
    }
    boost::asio::io_context& io = ioService();
    int lastReleased = 0;
    bool onOwnThread = false;
};

TEST(DPEvents, DataAccessors) {
    cvn::testing::LogCapture logs;
    boost::asio::io_context io;
    CountingSession session(io);
    auto* rdata = new P2PStrmRData(3, "abc");
    rdata->putU32(20, 17);
    rdata->putU32(24, 0xF0000005);
    RefObj::Ptr<DP::Data> r(new DP::StrmRDataImpl(session, rdata));
    EXPECT_EQ(r->sid(), 5u);
    EXPECT_EQ(r->rdataType(), 17u);
    EXPECT_EQ(r->size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data()), 3), "abc");
    EXPECT_EQ(r->flags(), 0u);
    EXPECT_TRUE(logs.contains(Log::PNC, "Unexpected call StrmRDataImpl::flags()"));

    const std::string records = std::string("\x01\x00\x02\x00xy", 6);
    auto* blocks = new P2PStrmData(uint32_t(records.size()), records.data());
    blocks->putU16(16, DP::kVZBlocks);
    blocks->putU16(18, 1);
    RefObj::Ptr<DP::Data> d(new DP::StrmDataImpl(session, blocks));
    DP::Data::BlockInfo info;
    EXPECT_FALSE(d->readBlock(&info));  // before openBlocks
    EXPECT_EQ(d->flags(), 0x00010008u);
    d->openBlocks();
    ASSERT_TRUE(d->readBlock(&info));
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data), info.length), "xy");
    EXPECT_FALSE(d->readBlock(&info));
    RefObj::Ptr<DP::Data> empty(new DP::StrmDataImpl(session, new P2PStrmData(0)));
    empty->openBlocks();
    EXPECT_FALSE(empty->readBlock(&info));

    auto* node = new P2PNodeData(2, "nd");
    node->putU32(20, 9);
    RefObj::Ptr<DP::Data> n(new DP::NodeDataImpl(session, node));
    EXPECT_EQ(n->flags(), 9u);
    EXPECT_EQ(n->size(), 2u);
    EXPECT_EQ(n->sid(), 0u);
    EXPECT_TRUE(logs.contains(Log::PNC, "Unexpected call "));
    EXPECT_EQ(session.internalRefs(), 5);  // the user's and the four data objects'
}

TEST(DPEvents, DataObjectsKeepTheSessionUntilTheLastGoes) {
    boost::asio::io_context io;
    CountingSession session(io);
    auto* packet = new P2PStrmData(0);
    RefObj::Ptr<DP::Data> data(new DP::StrmDataImpl(session, packet));
    session.releaseInternalRef();  // the user lets go first
    io.poll();
    EXPECT_EQ(session.lastReleased, 0);
    data.reset();                        // the data object was the last
    EXPECT_EQ(session.lastReleased, 0);  // posted, not called on the releasing thread
    io.restart();
    io.poll();
    EXPECT_EQ(session.lastReleased, 1);
    EXPECT_TRUE(session.onOwnThread);
}

TEST(DPEvents, TestStreamBacklogIsBoundedWithOneDropLine) {
    cvn::testing::LogCapture logs;
    DP::EventMgr events;
    Listener listener;
    events.setListener(&listener);
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestStream> stream(new dptest::TestStream(1, 2, n0.get(), calls));
    DP::CTestSDM sdm(stream.get(), &events);
    for (uint32_t i = 1; i <= 103; ++i) {
        RefObj::Ptr<P2PStrmData> p(new P2PStrmData(0));
        p->putU32(20, i);
        sdm.onStrmData(p.get());
    }
    EXPECT_EQ(sdm.backlog(), 100u);
    EXPECT_EQ(listener.data, 103);
    int lines = 0;
    for (const auto& line : logs.lines())
        if (line.text.find("CTestSDM::onStrmData() drop incomming data packet") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    events.reset();
}

}  // namespace
