#include "cvn_voip/ScreenSharingEngine.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/VoIPSession.h"

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace screen_sharing_engine_test {

// An agent that takes no events here: only the facade's back pointer is checked.
class QuietAgent final : public vz::ScreenSharingEngine::Agent {
public:
    void onVZStreamStarted(unsigned) override {}
    void onRemotePainterID(unsigned) override {}
    void onVZStreamStopped(unsigned) override {}
    void onVZDataAvailable(const char*, int, unsigned) override {}
    void onVZPropertyChanged(unsigned, const char*, int) override {}
    void onCursor(const std::vector<std::pair<int, int>>&) override {}
    void onNewScreenDecoded(Viziano::Decoder::Image&) override {}
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>&) override {}
    void onWhiteBoardImageChanged() override {}
};

using boost::asio::ip::make_address;
using Endpoint = vz::ScreenSharingEngine::Endpoint;

TEST(ScreenSharingEngineTest, LogsAndKeepsWhatItIsTold) {
    cvn::testing::LogCapture log;
    vz::ScreenSharingEngine engine(std::make_shared<vz::VoIPSession>());
    EXPECT_TRUE(log.contains(Log::EVT, "SSE: ScreenSharingEngine::ScreenSharingEngine()"));

    QuietAgent agent;
    QuietAgent replaced;
    engine.setAgent(&replaced, 41);
    EXPECT_EQ(replaced.engine, &engine);
    engine.setAgent(&agent, 42);
    EXPECT_EQ(replaced.engine, nullptr) << "the replaced agent is let go";
    EXPECT_EQ(agent.engine, &engine);
    EXPECT_TRUE(engine.start(77, Endpoint(make_address("192.0.2.1"), 443), Endpoint(make_address("::1"), 8443), "ab:cd",
                             "dds.example"));
    EXPECT_TRUE(log.contains(Log::EVT, "SSE: OnStart uSessionID: 77"));
    engine.onBroadcasterChanged(9, 3);
    engine.onEndpointChanged(Endpoint(make_address("192.0.2.2"), 444), Endpoint(make_address("10.0.0.1"), 1), "ef",
                             "other");
    engine.stop();
    EXPECT_TRUE(log.contains(Log::EVT, "SSE: stop ..."));
    engine.setAgent(nullptr, 0);
    EXPECT_EQ(agent.engine, nullptr);

    const vz::ScreenSharingEngine::Record r = engine.recordForTesting();
    EXPECT_EQ(r.agent, nullptr);
    EXPECT_EQ(r.agentId, 0u);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.sessionId, 77u);
    EXPECT_EQ(r.external, "192.0.2.2:444");
    EXPECT_EQ(r.internal, "10.0.0.1:1");
    EXPECT_EQ(r.fingerprint, "ef");
    EXPECT_EQ(r.certName, "other");
    EXPECT_EQ(r.broadcaster, 9u);
    EXPECT_EQ(r.subConferenceId, 3u);
    EXPECT_EQ(r.starts, 1);
    EXPECT_EQ(r.stops, 1);
}

}  // namespace screen_sharing_engine_test
