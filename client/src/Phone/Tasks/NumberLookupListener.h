#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace Phone {

class NumberLookupListener {
public:
    virtual ~NumberLookupListener() = default;
    // Splits a lookup status "<word>:<detail>" at every ":": the first part into first, the second (even empty)
    // into second; further parts are dropped. An empty status leaves both as they are.
    static void parseStatus(std::pair<std::string, std::string>& parts, const std::string& status) {
        if (status.empty()) return;
        const size_t first = status.find(':');
        parts.first = status.substr(0, first);
        if (first == std::string::npos) return;
        const size_t second = status.find(':', first + 1);
        parts.second = status.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    virtual void onNumberLookupCompleted(const std::string& /*request*/, const std::string& /*response*/,
                                         const std::string& /*status*/) {}
};

}  // namespace Phone
