#pragma once

// A session proxy over a session facade in a call with the fake conference bridge, for the feature objects' tests.
#include "MeetingSessionProxy.h"
#include "SessionTesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

class ProxyFeatureTest : public SessionTest {
protected:
    ~ProxyFeatureTest() override { proxy.reset(); }

    // Attendee 7 (a speaker) is in the conference before the caller joins.
    void join() {
        server.addAttendee({7, "Ann", "Speaker", "audio,video", "5550107"});
        session = newSession();
        ASSERT_NO_FATAL_FAILURE(establish(*session, parameters(server)));
        // The join's end is answered with the attribute request; nothing of the join is left to come after it.
        ASSERT_TRUE(eventually([&] { return server.clientSent("ATTRIBUTE-GET"); }));
        proxy = std::make_unique<rz::meeting::MeetingSessionProxy>(session, nullptr);
    }
    // The SDK's session goes; the proxy and its features stay.
    void dropSession() {
        sdkThreadIdle();
        session.reset();
    }
    // Everything posted to the SDK thread before has run.
    void sdkThreadIdle() {
        onSdkThread([] {});
    }
    // The API trace lines among the captured ones, in order.
    static std::vector<std::string> traces(const LogCapture& logs) {
        std::vector<std::string> out;
        for (const CapturedLine& line : logs.lines())
            if (line.level == Log::INF && line.text.rfind("[SDK][API]", 0) == 0) out.push_back(line.text);
        return out;
    }

    std::unique_ptr<rz::meeting::MeetingSessionProxy> proxy;
};

}  // namespace cvn::testing
