#include "cvn_testing/app/CallLog.h"

#include "cvn_common/Log/Logger.h"

namespace cvn::testing {

namespace {
constexpr const char* kCallPrefix = "[call] ";
}

void CallLog::record(const std::string& text) { LOGS(Log::INF, kCallPrefix + text); }

std::vector<std::string> CallLog::lines(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& line : m_capture.lines()) {
        for (const auto& prefix : prefixes) {
            if (line.text.rfind(prefix, 0) == 0) {
                out.push_back(line.text);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> CallLog::calls() const {
    std::vector<std::string> out;
    for (const auto& line : lines({kCallPrefix})) out.push_back(line.substr(std::string(kCallPrefix).size()));
    return out;
}

}  // namespace cvn::testing
