#include "cvn_voip/VoIPSession.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/SBCInfo.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPException.h"
#include "cvn_voip/VoIPService.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <stdexcept>

namespace {

class VoIPSessionTest : public ::testing::Test {
protected:
    void SetUp() override { vz::VoIPService::instance()->setIOServiceForTesting(&io); }
    void TearDown() override { vz::VoIPService::cleanup(); }

    size_t runPosted() {
        io.restart();
        return io.poll();
    }

    boost::asio::io_context io;
};

TEST_F(VoIPSessionTest, AttributesReadBackAndMissingOnesAreLogged) {
    auto session = std::make_shared<vz::VoIPSession>();
    session->setAttr("SESSION_ID", 42u);
    session->setAttr("NEG", -5);
    EXPECT_EQ(session->attrUnsigned("SESSION_ID"), 42u);
    EXPECT_EQ(session->attr("NEG"), "-5");

    cvn::testing::LogCapture log;
    EXPECT_EQ(session->attr("NOPE"), "");
    EXPECT_TRUE(log.contains(Log::PNC, "VoIPSession::attr(NOPE) - session attribute not found !"));
    EXPECT_THROW(session->attrUnsigned("NOPE"), boost::bad_lexical_cast);
    EXPECT_THROW(session->attrUnsigned("NEG"), boost::bad_lexical_cast);
}

TEST_F(VoIPSessionTest, ReportsRunLaterAndKeepTheSessionAlive) {
    auto session = std::make_shared<vz::VoIPSession>();
    std::weak_ptr<vz::VoIPSession> weak = session;
    session->announceSpeechLevels(1, 2);
    session->announceVolumeLevels(3, 4);
    session->callHungUp(vz::VoIPClient::EC_Success);
    session.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(runPosted(), 3u);
    EXPECT_TRUE(weak.expired());
}

TEST_F(VoIPSessionTest, ActiveSpeakerReportsOnlyWhenEnabled) {
    auto session = std::make_shared<vz::VoIPSession>();
    session->announceActiveSpeaker({{7, 10}});
    EXPECT_EQ(runPosted(), 0u);
    session->enableActiveSpeakerAnnounce(true);
    session->announceActiveSpeaker({{7, 10}});
    EXPECT_EQ(runPosted(), 1u);
}

TEST_F(VoIPSessionTest, RetainLogsOnlyChanges) {
    auto session = std::make_shared<vz::VoIPSession>();
    cvn::testing::LogCapture log;
    session->retain(true);
    session->retain(true);
    session->retain(false);
    int retained = 0, resumed = 0;
    for (const auto& line : log.lines()) {
        retained += line.text.find(") is retained") != std::string::npos;
        resumed += line.text.find(") is resumed") != std::string::npos;
    }
    EXPECT_EQ(retained, 1);
    EXPECT_EQ(resumed, 1);
}

TEST_F(VoIPSessionTest, TestMarksAndCounters) {
    auto session = std::make_shared<vz::VoIPSession>();
    EXPECT_FALSE(session->isTestSession());
    session->markAsTestSession();
    session->setTestQualityRatio(0.75);
    EXPECT_TRUE(session->isTestSession());
    EXPECT_DOUBLE_EQ(session->testQualityRatio(), 0.75);
    EXPECT_EQ(session->testMediaEndpoint(vz::VoIPClient::MT_Audio), "");
    EXPECT_EQ(session->rtCommandCounter.load(), 0u);
    ASSERT_TRUE(session->sbcInfo());
    std::lock_guard<std::mutex> guard(session->sbcInfo()->lock);
    EXPECT_EQ(session->sbcInfo()->nat64Prefix, "");
}

TEST_F(VoIPSessionTest, ControllerReadersAnswerCopiesOfTheTables) {
    auto session = std::make_shared<vz::VoIPSession>();
    vz::SessionController& controller = session->controller();
    EXPECT_TRUE(controller.participants().empty());

    vz::SessionController::Participant a;
    a.id = 5;
    a.isPrivate = true;
    vz::SessionController::Participant b;
    b.id = 9;
    controller.setTablesForTesting({{5, a}}, {{5, a}, {9, b}});
    EXPECT_EQ(controller.participants().size(), 1u);
    EXPECT_EQ(controller.allParticipants().size(), 2u);
    vz::SessionController::Participant out;
    EXPECT_TRUE(controller.participant(9, out));
    EXPECT_EQ(out.id, 9u);
    EXPECT_FALSE(controller.participant(6, out));
}

TEST_F(VoIPSessionTest, SafeRunOneLogsAndSwallowsHandlerErrors) {
    cvn::testing::LogCapture log;
    boost::asio::post(io, [] { throw std::runtime_error("boom"); });
    vz::VoIPService::instance()->safeRunOne();
    EXPECT_TRUE(log.contains(Log::FLT, "Error in VOIP IOService: boom"));
}

TEST(VoIPServiceTest, SettingsDefaultsAndCleanup) {
    vz::VoIPService* service = vz::VoIPService::instance();
    EXPECT_EQ(service->getAppName(), "VoIP");
    EXPECT_EQ(service->getAppVersion(), "0.4.74");
    EXPECT_TRUE(service->directTCPEnabled());
    EXPECT_TRUE(service->proxyUsageEnabled());
    EXPECT_EQ(service->audioPrefferedCodec(), 1);
    EXPECT_FALSE(vz::VoIPService::isRunning());
    EXPECT_THROW(service->ioService(), vz::VoIPException);
    service->setProxyAddress("proxy:3128");
    vz::VoIPService::cleanup();
    EXPECT_EQ(vz::VoIPService::instance()->proxyAddress(), "");
    vz::VoIPService::cleanup();
}

}  // namespace
