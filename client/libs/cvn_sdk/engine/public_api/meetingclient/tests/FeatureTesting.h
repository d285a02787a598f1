#pragma once

// A session proxy over a live session facade (SessionTest), and the API trace lines of one tag.
#include "MeetingSessionProxy.h"
#include "SessionTesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

class FeatureTest : public SessionTest {
protected:
    FeatureTest() {
        session = newSession();
        proxy = std::make_unique<rz::meeting::MeetingSessionProxy>(session, nullptr);
    }
    // The proxy closes its call on the SDK thread, which the base still runs.
    ~FeatureTest() override { proxy.reset(); }

    // The INF lines that begin with the tag, in order.
    static std::vector<std::string> traces(const LogCapture& log, const std::string& tag) {
        std::vector<std::string> out;
        for (const CapturedLine& line : log.lines())
            if (line.level == Log::INF && line.text.rfind(tag, 0) == 0) out.push_back(line.text);
        return out;
    }

    std::unique_ptr<rz::meeting::MeetingSessionProxy> proxy;
};

}  // namespace cvn::testing
