#pragma once

#include <string>
#include <utility>

namespace Phone {

class NumberLookupListener {
public:
    virtual ~NumberLookupListener() = default;
    // Splits a lookup status "<word>:<detail>" at every ":": the first part into first, the second (even empty)
    // into second; further parts are dropped. An empty status leaves both as they are.
    static void parseStatus(std::pair<std::string, std::string>& parts, const std::string& status);
    virtual void onNumberLookupCompleted(const std::string& /*request*/, const std::string& /*response*/,
                                         const std::string& /*status*/) {}
};

}  // namespace Phone
