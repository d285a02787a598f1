/*
 * Records log messages for tests through one handler that the first use adds to the process
 * logger. Messages are kept only while at least one LogCapture lives, and captures that overlap
 * share one list. The handler's mutex guards both the count and the list, and readers work on a
 * copy.
 */
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Logger.h"

namespace cvn::testing {
namespace {

class CaptureHandler : public Log::Handler {
public:
    CaptureHandler() : Handler("TEST CAPTURE") { setMask(0xFFFFFFFFu); }

    // Called under the logger lock.
    void pushMessage(uint32_t level, const char*, int, const Utils::EString& text) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (active > 0) lines.push_back({level, text.toString()});
    }

    std::mutex mutex;
    int active = 0;
    std::vector<CapturedLine> lines;
};

// Owned by the process logger once added.
CaptureHandler* handler() {
    static CaptureHandler* installed = [] {
        auto* h = new CaptureHandler();
        Log::Logger::instance()->addHandler(h);
        return h;
    }();
    return installed;
}

}  // namespace

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> guard(handler()->mutex);
    // Only the first of overlapping captures clears the list; a nested one would otherwise drop
    // lines the outer one still needs.
    if (handler()->active++ == 0) handler()->lines.clear();
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> guard(handler()->mutex);
    --handler()->active;
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> guard(handler()->mutex);
    return handler()->lines;
}

bool LogCapture::contains(uint32_t level, const std::string& text) const {
    for (const auto& line : lines())
        if (line.level == level && line.text.find(text) != std::string::npos) return true;
    return false;
}

// Texts must equal whole lines, unlike the substring match in contains(). With lines a, b, c and
// texts c, a the search already stands past c, so a is returned.
std::string LogCapture::firstMissingInOrder(const std::vector<std::string>& texts) const {
    const auto captured = lines();
    size_t at = 0;
    for (const std::string& text : texts) {
        while (at < captured.size() && captured[at].text != text) ++at;
        if (at == captured.size()) return text;
        ++at;
    }
    return {};
}

}  // namespace cvn::testing
