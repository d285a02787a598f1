#include "Platform/linux/FilteredFileHandler.h"

#include "Platform/linux/LogStart.h"
#include "cvn_common/Exception.h"
#include "cvn_webservices/rz/SecretMask.h"

#include <unistd.h>

namespace {

void applyFilter(const FilteredFileHandler::Filter& filter, std::string& text) {
    if (filter.start.empty()) {
        // Applies at the start of every line: only the end marker, if any, survives.
        const size_t end = filter.end.empty() ? std::string::npos : text.find(filter.end);
        text.erase(0, end);
        return;
    }
    size_t from = 0;
    for (;;) {
        const size_t start = text.find(filter.start, from);
        if (start == std::string::npos) return;
        const size_t cut = start + filter.start.size();
        const size_t end = filter.end.empty() ? std::string::npos : text.find(filter.end, cut);
        if (end == std::string::npos) {
            text.erase(cut);
            return;
        }
        text.erase(cut, end - cut);
        // The end marker stays as it is; the next occurrence is looked for after it.
        from = cut + filter.end.size();
    }
}

}  // namespace

FilteredFileHandler::FilteredFileHandler(const char* path, unsigned int highestLevel, bool truncate)
    : Log::FileHandler(nullptr, true) {
    m_path = path ? path : "";
    if (!createPrivately()) Exception::raisef("Can't open log file '%s'", m_path.c_str());
    init(path, maskForHighestLevel(highestLevel), truncate);
}

FilteredFileHandler::~FilteredFileHandler() = default;

void FilteredFileHandler::addFilter(const FilteredFileHandler::Filter& filter) { m_filters.push_back(filter); }

void FilteredFileHandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    Log::FileHandler::pushMessage(level, file, line, Utils::EString(filterLine(m_filters, text.toString())));
}

std::string FilteredFileHandler::filterLine(const std::vector<Filter>& filters, std::string_view text) {
    std::string out(text);
    for (const Filter& filter : filters) applyFilter(filter, out);
    return rz::maskSecrets(out);
}

const std::vector<FilteredFileHandler::Filter>& FilteredFileHandler::clientFilters() {
    static const std::vector<Filter> filters = {
        {"/api/v3/subscriptions/get_access_token?", " "},
        {"/api/v3/subscriptions/get_access_token with params ", " "},
        {"RT_COMMAND: CHAT-SEND", ""},
        {"<message>CHAT-SEND", "</message>"},
        {"RT_MESSAGE: CHAT-MSG", ""},
        {"ON RT MESSAGE [CHAT-MSG", ""},
        {"<message>CHAT-MSG", "</message>"},
        {"chat.message_received_from", ""},
        {"Authorization:", "\r\n"},
        {"password:", ","},
        {"\"resource_password\"", ","},
        {"join_password", ","},
        {"RT_COMMAND: PASSWORD", ""},
        {"<message>PASSWORD", "</message>"},
        {"presence.group.add", ""},
        {"message:", "data:"},
        {"<sms id=", "<chat-history-end"},
        {"text=", "live="},
        {"proxy_pass", ","},
    };
    return filters;
}

uint32_t FilteredFileHandler::maskForHighestLevel(unsigned int highestLevel) {
    uint64_t mask = 0;
    while (mask < highestLevel) mask = mask * 2 + 1;
    return static_cast<uint32_t>(mask);
}

bool FilteredFileHandler::createPrivately() const {
    std::string reason;
    const int fd = cvn::desktop::openLogFile(m_path, &reason);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
