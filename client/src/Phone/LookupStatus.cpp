/*
 * Splits a status at its colons and keeps two parts: "ok:mobile:x" gives "ok" and "mobile", while
 * "ok" alone leaves second as it was.
 */
#include "Phone/NumberLookupListener.h"

namespace Phone {

void NumberLookupListener::parseStatus(std::pair<std::string, std::string>& parts, const std::string& status) {
    if (status.empty()) return;
    const size_t first = status.find(':');
    parts.first = status.substr(0, first);
    if (first == std::string::npos) return;
    const size_t second = status.find(':', first + 1);
    parts.second = status.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace Phone
