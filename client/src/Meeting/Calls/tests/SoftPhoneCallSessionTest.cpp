#include "Meeting/Calls/SoftPhoneCall.h"

#include "Meeting/Calls/PhoneCallControls.h"
#include "Phone/Call/Call.h"

#include "RealSessionFixture.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace softphone_call_session_test {

// A softphone call whose meeting session is on the fake bridge.
class BridgeCall final : public Phone::Call {
public:
    explicit BridgeCall(std::string wsURL) : m_wsURL(std::move(wsURL)) {}
    void drop() override { ++drops; }
    uint64_t id() const override { return 7; }
    std::pair<std::string, std::string> getMeetingCredentials() const override {
        return {m_wsURL, cvn::testing::FakeConferenceServer::Options().number};
    }
    void onMeetingSessionStartResult(bool ok) override { results += ok ? "1" : "0"; }
    void onMeetingSessionComplete() override { ++completes; }

    int drops = 0;
    std::string results;
    int completes = 0;

private:
    std::string m_wsURL;
};

class SoftPhoneCallSessionTest : public cvn::testing::RealSessionTest {
protected:
    // The commands of the bridge's in-call lines the client sent, with their command ids cut out.
    std::vector<std::string> commandsOf(const std::string& keyword) const {
        std::vector<std::string> out;
        for (const auto& line : server.clientLines()) {
            if (line.rfind(keyword + " ", 0) != 0) continue;
            const size_t id = line.find(' ');
            const size_t rest = line.find(' ', id + 1);
            out.push_back(keyword + (rest == std::string::npos ? "" : line.substr(rest)));
        }
        return out;
    }
};

TEST_F(SoftPhoneCallSessionTest, MuteAndHoldReachTheBridgeAsTheCallsLines) {
    auto call = std::make_shared<BridgeCall>(server.wsURL());
    auto meeting = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
    meeting->start(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return meeting->state == Meeting::InMeeting; }));
    EXPECT_EQ(call->results, "1");

    meeting->getMuteController()->toggleMute();
    ASSERT_TRUE(pumpUntil([&] { return !commandsOf("MUTE-SELF").empty(); }));
    meeting->getHoldController()->toggleHold();
    ASSERT_TRUE(pumpUntil([&] { return !commandsOf("HOLD-SELF").empty(); }));
    const std::string self = std::to_string(server.connectionId());
    EXPECT_EQ(commandsOf("MUTE-SELF"), std::vector<std::string>{"MUTE-SELF Strict " + self + " novoice"});
    EXPECT_EQ(commandsOf("HOLD-SELF"), std::vector<std::string>{"HOLD-SELF True " + self + " novoice"});

    const size_t cleanUps = seen.count("cleanUp");
    meeting->stop(Meeting::StopMeeting{});
    ASSERT_TRUE(callOver(cleanUps));
    ASSERT_TRUE(pumpUntil([&] { return call->completes == 1; }));
    EXPECT_EQ(call->drops, 0);
}

// A call that ends while its meeting is still joining: the bridge has the call, the client has not heard that it
// joined. The meeting is gone at once, and its session hangs up rather than join the conference later.
TEST_F(SoftPhoneCallSessionTest, CallEndedWhileItsMeetingJoinsLeavesTheConference) {
    struct Stage {
        const char* name;
        // What the bridge keeps back: its answer to the call, or the join script that follows the answer.
        bool holdAnswer;
    };
    const Stage stages[] = {{"answer held", true}, {"join script held", false}};
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        cvn::testing::FakeConferenceServer::Options options;
        options.holdAnswer = stage.holdAnswer;
        options.autoJoin = stage.holdAnswer;
        cvn::testing::FakeConferenceServer bridge(options);
        const auto session = RURevodore::instance().session();
        ASSERT_TRUE(session);
        auto call = std::make_shared<BridgeCall>(bridge.wsURL());
        auto meeting = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
        const size_t cleanUps = seen.count("cleanUp");
        meeting->start(std::nullopt);
        // The bridge has the call's invitation; with its answer held the session is not active yet.
        ASSERT_TRUE(pumpUntil(
            [&] { return !bridge.signalling().offers().empty() && (stage.holdAnswer || session->isActive()); }));
        EXPECT_EQ(session->isActive(), !stage.holdAnswer);

        meeting->stop(Meeting::StopMeeting{});
        if (stage.holdAnswer)
            bridge.releaseAnswer();
        else
            bridge.join();
        const auto hungUp = [&] {
            for (const std::string& command : bridge.signalling().commands())
                if (command.rfind("<stoped", 0) == 0) return true;
            return false;
        };
        EXPECT_TRUE(pumpUntil([&] { return hungUp() && !session->isActive(); })) << "the session stayed in the call";
        // Nothing that comes late takes the caller back in.
        pumpUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(bridge.callers().empty());
        EXPECT_FALSE(session->isActive());
        EXPECT_EQ(meeting->state, Meeting::Idle);
        EXPECT_EQ(call->results, "0");
        EXPECT_EQ(call->completes, 0);
        EXPECT_EQ(log.lines({"control.started", "control.ended"}), std::vector<std::string>{});
        if (!stage.holdAnswer) {
            EXPECT_TRUE(callOver(cleanUps));
        }
    }
}

}  // namespace softphone_call_session_test
