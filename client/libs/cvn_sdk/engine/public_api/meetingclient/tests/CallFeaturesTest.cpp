// The dial-out, raw in-call message and softphone-recording features over a session proxy: their traces, what the
// fake conference bridge receives, and their answers once the session has gone.
#include "FeatureTesting.h"
#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"
#include "cvn_meetingclient/rz/meeting/RawRTMessagesFeature.h"
#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
namespace {

// A command line without its command id: "KEYWORD args".
std::string callLineWithoutId(const std::string& line) {
    std::istringstream in(line);
    std::string keyword, id;
    in >> keyword >> id;
    std::string rest;
    std::getline(in, rest);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return line;
    return keyword + rest;
}

class CallFeaturesTest : public FeatureTest {
protected:
    // The first line from `from` on that starts with the keyword, without its command id; empty when none came.
    std::string sentAfter(size_t from, const std::string& keyword) {
        std::string got;
        eventually([&] {
            const std::vector<std::string> lines = server.clientLines();
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(keyword + " ", 0) == 0 || lines[i] == keyword) return got = lines[i], true;
            return false;
        });
        return callLineWithoutId(got);
    }
};

TEST_F(CallFeaturesTest, RequestsReachTheBridgeWithTheirTraces) {
    establish(*session, parameters(server));
    rz::meeting::DialoutFeature* dialout = proxy->dialout();
    rz::meeting::RawRTMessagesFeature* rt = proxy->rt();
    rz::meeting::SoftphoneRecordingFeature* recording = proxy->recording();
    ASSERT_TRUE(dialout && rt && recording);
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string sent;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {"dial-out leaves an empty fourth text out and is never traced",
         [&] { dialout->request("5550199", "Bob", "en", ""); },
         "DIALOUT 5550199 Bob en",
         {}},
        {"dial-out with four texts",
         [&] { dialout->request("5550100", "Ann", "fr", "x1"); },
         "DIALOUT 5550100 Ann fr x1",
         {}},
        {"dial-out drop", [&] { dialout->drop(rz::types::SessionId(900)); }, "DIALOUT-DROP 900", {}},
        {"raw message as composed",
         [&] { rt->sendMessage("CUSTOM 77 raw text"); },
         "CUSTOM raw text",
         {"[SDK][API][RT] sendMessage CUSTOM 77 raw text "}},
        {"recording toggle starts when the own call is not recorded",
         [&] { recording->toggleRecording(); },
         "SPC-RECORDING True",
         {"[SDK][API][SPRec] toggleRecording "}},
        {"recording start with its three texts",
         [&] { recording->startRecording("c-1", "5550123", "Ann"); },
         "SPC-RECORDING True c-1 \"5550123\" \"Ann\"",
         {"[SDK][API][SPRec] startRecording c-1 5550123 Ann "}},
        {"recording stop",
         [&] { recording->stopRecording(); },
         "SPC-RECORDING False",
         {"[SDK][API][SPRec] stopRecording "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const size_t before = server.clientLines().size();
        c.operation();
        const std::string keyword = c.sent.substr(0, c.sent.find(' '));
        EXPECT_EQ(sentAfter(before, keyword), c.sent) << ::testing::PrintToString(server.clientLines());
        std::vector<std::string> traced = traces(log, "[SDK][API][");
        EXPECT_EQ(traced, c.traced);
    }
}

// In-call text can carry passwords and chat; the trace shows the line as the in-call masker leaves it, while the
// bridge gets it whole. An empty message is still handed on.
TEST_F(CallFeaturesTest, RawMessageTracesAreMaskedAndEmptyOnesStillGoOut) {
    establish(*session, parameters(server));
    rz::meeting::RawRTMessagesFeature* rt = proxy->rt();
    ASSERT_TRUE(rt);
    LogCapture log;
    rt->sendMessage("PASSWORD 5 s3cret-pw");
    EXPECT_TRUE(eventually([&] { return server.clientSent("PASSWORD 5 s3cret-pw"); }));
    rt->sendMessage("");
    const std::vector<std::string> traced = traces(log, "[SDK][API][RT]");
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0].find("s3cret-pw"), std::string::npos) << traced[0];
    EXPECT_EQ(traced[0], "[SDK][API][RT] sendMessage PASSWORD 5 *** ");
    EXPECT_EQ(traced[1], "[SDK][API][RT] sendMessage  ");
    EXPECT_FALSE(log.contains(Log::WRN, "not configured"));
}

// The argument-free query asks about the own call; the other names the attendee.
TEST_F(CallFeaturesTest, RecordingStateFollowsTheBridgesNotices) {
    establish(*session, parameters(server));
    rz::meeting::SoftphoneRecordingFeature* recording = proxy->recording();
    ASSERT_TRUE(recording);
    const rz::types::SessionId self = session->getClientId();
    EXPECT_FALSE(recording->isRecordingActive());
    server.send("NOTIFY-SPC-RECORDING " + std::to_string(self.value()) + " True");
    EXPECT_TRUE(eventually([&] { return recording->isRecordingActive(); }));
    EXPECT_TRUE(recording->isRecordingActive(self));
    EXPECT_FALSE(recording->isRecordingActive(rz::types::SessionId(self.value() + 1)));
    server.send("NOTIFY-SPC-RECORDING " + std::to_string(self.value() + 1) + " True");
    EXPECT_TRUE(eventually([&] { return recording->isRecordingActive(rz::types::SessionId(self.value() + 1)); }));

    // Recorded now: the toggle stops.
    const size_t before = server.clientLines().size();
    recording->toggleRecording();
    EXPECT_EQ(sentAfter(before, "SPC-RECORDING"), "SPC-RECORDING False");
}

TEST_F(CallFeaturesTest, NothingHappensOnceTheSessionHasGone) {
    establish(*session, parameters(server));
    rz::meeting::DialoutFeature* dialout = proxy->dialout();
    rz::meeting::RawRTMessagesFeature* rt = proxy->rt();
    rz::meeting::SoftphoneRecordingFeature* recording = proxy->recording();
    ASSERT_TRUE(dialout && rt && recording);
    server.send("NOTIFY-SPC-RECORDING " + std::to_string(session->getClientId().value()) + " True");
    ASSERT_TRUE(eventually([&] { return recording->isRecordingActive(); }));

    session.reset();  // The proxy keeps only its weak reference.
    LogCapture log;
    const size_t before = server.clientLines().size();
    dialout->request("5550199", "Bob", "en", "");
    dialout->drop(rz::types::SessionId(900));
    rt->sendMessage("CUSTOM 1 gone");
    recording->startRecording("a", "b", "c");
    recording->stopRecording();
    recording->toggleRecording();
    EXPECT_FALSE(recording->isRecordingActive());
    EXPECT_FALSE(recording->isRecordingActive(rz::types::SessionId(1)));
    // The traces come before the session is looked at.
    EXPECT_EQ(traces(log, "[SDK][API]["),
              (std::vector<std::string>{"[SDK][API][RT] sendMessage CUSTOM 1 gone ",
                                        "[SDK][API][SPRec] startRecording a b c ", "[SDK][API][SPRec] stopRecording ",
                                        "[SDK][API][SPRec] toggleRecording "}));
    const std::vector<std::string> lines = server.clientLines();
    for (size_t i = before; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].rfind("DIALOUT", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].rfind("SPC-RECORDING", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].rfind("CUSTOM", 0), 0u) << lines[i];
    }
}

}  // namespace
}  // namespace cvn::testing
