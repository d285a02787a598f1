#include "cvn_mte/BWMProtocol.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/GWTransport.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using cvn::testing::FakeGatewayTunnel;
using cvn::testing::runReady;
using cvn::testing::runUntil;

namespace {

std::atomic<uint64_t> s_now{1000};

// Uploads move megabytes through masked frames: slow under the thread sanitizer on a loaded machine.
constexpr std::chrono::seconds kTransferBound{180};

struct MeterEvents {
    std::vector<int> states;
    std::vector<std::string> errors;
    int closed = 0;
    int stateAtClose = 0;
    // Writes finished while uploading: each but the last sends a burst.
    uint64_t uploadWrites = 0;
    // The meter's results when its stream closed.
    uint32_t minRtt = 0, avgRtt = 0, maxRtt = 0, replies = 0;
    uint64_t uploadSpeed = 0, downloadSpeed = 0;
};

// Records what the meter goes through; the events outlive it.
class RecordingMeter : public vz::BWMProtocol {
public:
    RecordingMeter(unsigned tests, std::shared_ptr<MeterEvents> events)
        : BWMProtocol(tests), m_events(std::move(events)) {}
    void setState(State state) override {
        m_events->states.push_back(state);
        BWMProtocol::setState(state);
    }
    void onAllBuffersWriten(ASIO::IOStream* stream) override {
        if (state() == Upload) ++m_events->uploadWrites;
        BWMProtocol::onAllBuffersWriten(stream);
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error& error) override {
        m_events->errors.push_back(error.message());
    }
    void onClose(ASIO::IOStream* stream) override {
        ++m_events->closed;
        m_events->stateAtClose = state();
        m_events->minRtt = minRoundTrip();
        m_events->avgRtt = avgRoundTrip();
        m_events->maxRtt = maxRoundTrip();
        m_events->replies = replies();
        m_events->uploadSpeed = uploadSpeed();
        m_events->downloadSpeed = downloadSpeed();
        BWMProtocol::onClose(stream);
    }

private:
    std::shared_ptr<MeterEvents> m_events;
};

class BWMProtocolTest : public testing::Test {
protected:
    void SetUp() override {
        s_now = 1000;
        vz::MTE::setClockForTesting([] { return s_now.load(); });
    }
    void TearDown() override {
        close();
        vz::MTE::setClockForTesting(nullptr);
    }
    void start(unsigned tests, FakeGatewayTunnel::Options options = {}) {
        gateway = std::make_unique<FakeGatewayTunnel>(std::move(options));
        events = std::make_shared<MeterEvents>();
        meter = new RecordingMeter(tests, events);
        auto* tunnel = new vz::GWTransport(io, meter, "", "/", "127.0.0.1", vz::GWTransport::ModeBandwidthMeter);
        connection.reset(new ASIO::ClientConnection(io, tunnel, "BWMTest"));
        connection->connect("127.0.0.1", gateway->port(), 5);
    }
    // Runs the meter to its end. The upload's ten seconds pass as the gateway hears it start: its stream reads
    // nothing while uploading, and a slow gateway working through megabytes would trip the 60 s read timeout.
    bool drive() {
        auto advanced = std::make_shared<std::atomic<bool>>(false);
        gateway->setCommandHook([advanced](const std::string& command) {
            if (command != "START_SEND" || advanced->exchange(true)) return;
            s_now += vz::BWMProtocol::kUploadMs;
        });
        const bool ended = await([&] { return events->closed > 0; });
        if (!ended) ADD_FAILURE() << "meter never closed: " << progress(*advanced);
        return ended;
    }
    // What a meter that never ended got to, for the failure message.
    std::string progress(bool advanced) const {
        std::string text = "state " + std::to_string(meter ? int(meter->state()) : -1) + ", states";
        for (int state : events->states) text += " " + std::to_string(state);
        text += ", clock advanced " + std::string(advanced ? "yes" : "no") + ", upload blocks " +
                std::to_string(gateway->uploadBlocks()) + ", errors " + std::to_string(events->errors.size()) +
                ", commands";
        for (const std::string& name : commandNames()) text += " " + name;
        return text;
    }
    // Keeps the client at most a few bursts ahead of what the gateway has read, for the same read timeout.
    bool await(const std::function<bool()>& condition) {
        return runUntil(
            io,
            [&] {
                if (condition()) return true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (blocksAhead() > 4 * vz::BWMProtocol::kBlocksPerBurst && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            kTransferBound);
    }
    uint64_t blocksAhead() const {
        const uint64_t sent = events->uploadWrites * vz::BWMProtocol::kBlocksPerBurst;
        const uint64_t read = gateway->uploadBlocks();
        return sent > read ? sent - read : 0;
    }
    std::vector<std::string> commandNames() const {
        std::vector<std::string> names;
        for (const std::string& command : gateway->commands()) names.push_back(command.substr(0, command.find(' ')));
        return names;
    }
    void close() {
        if (connection) connection->close();
        runReady(io);
        connection.reset();
        runReady(io);
        gateway.reset();
        meter = nullptr;
    }

    boost::asio::io_context io;
    std::unique_ptr<FakeGatewayTunnel> gateway;
    std::shared_ptr<MeterEvents> events;
    RecordingMeter* meter = nullptr;
    boost::shared_ptr<ASIO::ClientConnection> connection;
};

TEST_F(BWMProtocolTest, RunsTheRequestedTestsInTheirOrderAndCloses) {
    using S = std::vector<int>;
    using C = std::vector<std::string>;
    const std::string P = "PING";
    struct Case {
        unsigned tests;
        S states;
        C commands;
    };
    const Case cases[] = {
        {0, {5}, {}},
        {1, {2, 5}, {P, P, P, P, P, P, P}},
        {2, {3, 5}, {"START_SEND", "STOP_SEND"}},
        {4, {4, 5}, {"UPLOAD_REQUEST"}},
        {7, {2, 3, 4, 5}, {P, P, P, P, P, P, P, "START_SEND", "STOP_SEND", "UPLOAD_REQUEST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tests);
        start(c.tests);
        ASSERT_TRUE(drive());
        EXPECT_EQ(events->states, c.states);
        EXPECT_EQ(events->stateAtClose, 5);
        EXPECT_EQ(commandNames(), c.commands);
        EXPECT_TRUE(events->errors.empty());
        EXPECT_EQ(gateway->uploadBlocks() % vz::BWMProtocol::kBlocksPerBurst, 0u);
        close();
    }
}

TEST_F(BWMProtocolTest, RoundTripAveragesTheLastFiveOfSevenPings) {
    struct Case {
        std::vector<uint32_t> rtts;
        uint32_t min, avg, max;
    };
    const Case cases[] = {
        {{10, 20, 30, 40, 50, 60, 70}, 10, 50, 70},
        {{70, 60, 10, 10, 10, 10, 10}, 10, 10, 70},
        {{5, 5, 5, 5, 5, 105, 5}, 5, 25, 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rtts));
        start(1);
        auto next = std::make_shared<std::atomic<size_t>>(0);
        gateway->setCommandHook([next, rtts = c.rtts](const std::string& command) {
            if (command.rfind("PING ", 0) == 0 && *next < rtts.size()) s_now += rtts[(*next)++];
        });
        ASSERT_TRUE(await([&] { return events->closed > 0; }));
        EXPECT_EQ(events->replies, 7u);
        EXPECT_EQ(events->minRtt, c.min);
        EXPECT_EQ(events->avgRtt, c.avg);
        EXPECT_EQ(events->maxRtt, c.max);
        close();
    }
}

TEST_F(BWMProtocolTest, UploadsWholeBurstsForTenSecondsThenStops) {
    FakeGatewayTunnel::Options options;
    options.uploadStat = "UPLOAD_STAT 5000  1000";
    start(2, options);
    ASSERT_TRUE(await([&] { return gateway->uploadBlocks() >= 64; }));
    s_now += vz::BWMProtocol::kUploadMs - 1;
    const uint64_t before = gateway->uploadBlocks();
    ASSERT_TRUE(await([&] { return gateway->uploadBlocks() >= before + 64; }));
    EXPECT_EQ(commandNames(), std::vector<std::string>{"START_SEND"});
    s_now += 1;
    ASSERT_TRUE(await([&] { return events->closed > 0; }));
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"START_SEND", "STOP_SEND"}));
    EXPECT_EQ(gateway->uploadBytes(), gateway->uploadBlocks() * vz::BWMProtocol::kBlockSize);
    EXPECT_EQ(gateway->uploadBlocks() % vz::BWMProtocol::kBlocksPerBurst, 0u);
    std::string block;
    for (uint32_t i = 0; i < vz::BWMProtocol::kBlockSize; ++i) block += char(i % 255);
    for (const auto& frame : gateway->ws().frames()) {
        if (frame.opcode != 2) continue;
        ASSERT_EQ(frame.payload, block);
    }
    EXPECT_EQ(events->stateAtClose, 5);
}

TEST_F(BWMProtocolTest, UploadStatGivesTheSpeedOrEndsTheMeter) {
    struct Case {
        const char* stat;
        bool valid;
        uint64_t speed;
    };
    const Case cases[] = {
        {"UPLOAD_STAT 5000 1000", true, 5000},
        {"UPLOAD_STAT 5000  1000", true, 5000},
        {"UPLOAD_STAT  6000000000 3 ", true, 2000000000000ull},
        {"UPLOAD_STAT 5000 0", false, 0},
        {"UPLOAD_STAT 5000", false, 0},
        {"UPLOAD_STAT 1 2 3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stat);
        FakeGatewayTunnel::Options options;
        options.uploadStat = c.stat;
        start(2, options);
        ASSERT_TRUE(drive());
        if (c.valid) {
            EXPECT_TRUE(events->errors.empty());
            EXPECT_EQ(events->stateAtClose, 5);
            EXPECT_EQ(events->uploadSpeed, c.speed);
        } else {
            ASSERT_EQ(events->errors.size(), 1u);
            EXPECT_NE(events->errors[0].find(std::string("BWMProtocol::onCommand() - incorrect upload stat format [") +
                                             c.stat + "]"),
                      std::string::npos)
                << events->errors[0];
            EXPECT_EQ(events->stateAtClose, 3);
        }
        close();
    }
}

TEST_F(BWMProtocolTest, DownloadSpeedCountsFramesBetweenStartAndStop) {
    struct Case {
        uint64_t elapsed;
        uint64_t speed;
    };
    // Eight frames of 1000 bytes count 4 more each; a stop in the start's millisecond counts one.
    for (const Case c : {Case{500, 16064}, Case{0, 8032000}}) {
        SCOPED_TRACE(c.elapsed);
        FakeGatewayTunnel::Options options;
        options.holdDownloadStop = true;
        start(4, options);
        ASSERT_TRUE(await([&] { return events->closed == 0 && meter->bytesReceived() == 8 * 1004; }));
        s_now += c.elapsed;
        gateway->releaseDownloadStop();
        ASSERT_TRUE(await([&] { return events->closed > 0; }));
        EXPECT_EQ(events->stateAtClose, 5);
        EXPECT_EQ(events->downloadSpeed, c.speed);
        close();
    }
}

}  // namespace
