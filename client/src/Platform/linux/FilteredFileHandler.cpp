#include "Platform/linux/FilteredFileHandler.h"

#include "Platform/linux/LogStart.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_webservices/rz/SecretMask.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One filter over the text in one pass, the kept pieces appended to out; false, with out untouched, when the filter
// cuts nothing. The search goes on after each end marker, which stays.
bool applyFilter(const FilteredFileHandler::Filter& filter, std::string_view text, std::string& out) {
    if (filter.start.empty()) {
        // Applies at the start of every line: only the end marker, if any, survives.
        const size_t end = filter.end.empty() ? std::string_view::npos : text.find(filter.end);
        if (end == 0) return false;
        out.assign(end == std::string_view::npos ? std::string_view() : text.substr(end));
        return true;
    }
    size_t from = 0;
    size_t kept = 0;
    bool cut = false;
    for (;;) {
        const size_t start = text.find(filter.start, from);
        if (start == std::string_view::npos) break;
        const size_t keep = start + filter.start.size();
        const size_t end = filter.end.empty() ? std::string_view::npos : text.find(filter.end, keep);
        if (end == std::string_view::npos) {
            if (keep == text.size()) break;
            if (!cut) out.clear();
            out.append(text.substr(kept, keep - kept));
            kept = text.size();
            cut = true;
            break;
        }
        if (end > keep) {
            if (!cut) out.clear();
            out.append(text.substr(kept, keep - kept));
            kept = end;
            cut = true;
        }
        from = end + filter.end.size();
    }
    if (!cut) return false;
    out.append(text.substr(kept));
    return true;
}

}  // namespace

FilteredFileHandler::Masker::Masker(std::vector<Filter> filters) : m_filters(std::move(filters)) {
    std::array<std::vector<uint8_t>, 256> groups;
    for (size_t i = 0; i < m_filters.size(); ++i) {
        const std::string& start = m_filters[i].start;
        if (start.empty() || i >= kMaxScanned)
            m_startOfLine = true;
        else
            groups[static_cast<unsigned char>(start[0])].push_back(static_cast<uint8_t>(i));
    }
    for (size_t b = 0; b < groups.size(); ++b) {
        for (const uint8_t k : groups[b]) {
            const std::string& start = m_filters[k].start;
            Lead lead;
            lead.first.fill(static_cast<unsigned char>(start[0]));
            lead.second.fill(static_cast<unsigned char>(start.size() > 1 ? start[1] : 0));
            lead.anySecond.fill(start.size() > 1 ? 0 : 0xFF);
            bool known = false;
            for (const Lead& l : m_leads)
                known = known || (l.first == lead.first && l.second == lead.second && l.anySecond == lead.anySecond);
            if (!known) m_leads.push_back(lead);
        }
        m_groupStart[b] = static_cast<uint16_t>(m_byFirstByte.size());
        m_byFirstByte.insert(m_byFirstByte.end(), groups[b].begin(), groups[b].end());
    }
    m_groupStart[256] = static_cast<uint16_t>(m_byFirstByte.size());
}

std::string FilteredFileHandler::Masker::apply(std::string_view text) const {
    // One scan notes which start markers occur at all.
    std::array<uint64_t, kMaxScanned / 64> presentBits{};
    const auto isPresent = [&](size_t k) { return (presentBits[k / 64] >> (k % 64)) & 1; };
    bool any = m_startOfLine;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto check = [&](size_t i) {
        const unsigned from = m_groupStart[bytes[i]];
        const unsigned to = m_groupStart[bytes[i] + 1u];
        for (unsigned g = from; g < to; ++g) {
            const uint8_t k = m_byFirstByte[g];
            if (isPresent(k)) continue;
            const std::string& start = m_filters[k].start;
            // Most candidates differ in their second byte: no call for them.
            if (start.size() > text.size() - i || (start.size() > 1 && text[i + 1] != start[1])) continue;
            if (std::memcmp(text.data() + i, start.data(), start.size()) == 0) {
                presentBits[k / 64] |= uint64_t(1) << (k % 64);
                any = true;
            }
        }
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only the positions where a marker's first two bytes stand are looked at further.
    // A block and the same block one byte on: a position is looked at when its byte and the next one begin a
    // marker. The last byte of the text is left to the byte loop below.
    const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; i + 17 <= text.size(); i += 16) {
        const __m128i block = load(bytes + i);
        const __m128i next = load(bytes + i + 1);
        __m128i hits = _mm_setzero_si128();
        for (const Lead& lead : m_leads) {
            const __m128i second =
                _mm_or_si128(_mm_cmpeq_epi8(next, load(lead.second.data())), load(lead.anySecond.data()));
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(block, load(lead.first.data())), second));
        }
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            check(i + static_cast<unsigned>(__builtin_ctz(mask)));
    }
#endif
    for (; i < text.size(); ++i)
        if (m_groupStart[bytes[i]] != m_groupStart[bytes[i] + 1u]) check(i);
    if (!any) return rz::maskSecrets(text);
    // The filters apply in order, each to what the ones before left. Until one cuts, the text is the scanned one
    // and only filters whose marker was seen can cut; after a cut a marker may have formed, so each looks again.
    std::string current(text);
    std::string next;
    bool changed = false;
    for (size_t k = 0; k < m_filters.size(); ++k) {
        if (!changed && k < kMaxScanned && !isPresent(k) && !m_filters[k].start.empty()) continue;
        if (applyFilter(m_filters[k], current, next)) {
            current.swap(next);
            changed = true;
        }
    }
    return rz::maskSecrets(current);
}

FilteredFileHandler::FilteredFileHandler(const char* path, unsigned int highestLevel, bool truncate)
    : Log::FileHandler(nullptr, true) {
    m_path = path ? path : "";
    if (!createPrivately()) Exception::raisef("Can't open log file '%s'", m_path.c_str());
    // Unbuffered: each line goes to the file in its own write, so a failed one leaves nothing behind in the stream.
    m_file.rdbuf()->pubsetbuf(nullptr, 0);
    init(path, maskForHighestLevel(highestLevel), truncate);
}

FilteredFileHandler::~FilteredFileHandler() = default;

void FilteredFileHandler::addFilter(const FilteredFileHandler::Filter& filter) {
    std::vector<Filter> filters = m_masker.filters();
    filters.push_back(filter);
    m_masker = Masker(std::move(filters));
}

void FilteredFileHandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    if (m_maskedByLogger) {
        writeLine(level, file, line, text.toString());
        return;
    }
    writeLine(level, file, line, m_masker.apply(text.view()));
}

void FilteredFileHandler::writeLine(uint32_t level, const char* file, int line, const std::string& text) {
    if (!m_file.is_open()) return;
    std::ostringstream formatted;
    if (m_lostLines > 0) {
        // The failed write may have left part of a line: the note starts a line of its own.
        formatted << '\n';
        pushMessageToStream(
            &formatted, Log::WRN, __FILE__, __LINE__,
            "[logging] " + std::to_string(m_lostLines) + " lines could not be written to the log: " + m_lostReason);
    }
    pushMessageToStream(&formatted, level, file, line, text);
    const std::string out = formatted.str();
    errno = 0;
    m_file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (m_flushEachLine) m_file.flush();
    if (m_file.good()) {
        m_lostLines = 0;
        return;
    }
    const int error = errno;
    m_file.clear();
    ++m_lostLines;
    m_lostReason = error != 0 ? std::strerror(error) : "write failed";
}

void FilteredFileHandler::maskInLogger(Log::Logger& logger) {
    const Masker masker = m_masker;
    logger.setLineMask([masker](std::string_view text) { return masker.apply(text); });
    m_maskedByLogger = true;
}

std::string FilteredFileHandler::filterLine(const std::vector<Filter>& filters, std::string_view text) {
    return Masker(filters).apply(text);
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
        // Links of link previews and what their pages say come from chat text.
        {"Fail start OGMetaLoader for [", ""},
        {"OGMetaLoader for [", "] "},
        {"] completed: ", ""},
        {"Page [", "] charset is"},
        {"OGMetaLoader fail convert to UTF8 ", " in ["},
        {"OGMetaLoader not UTF8 ", " in ["},
        {"] for [", "], close connection"},
        {"OGMetaLoader ignore content type [", ""},
        {"OGMetaLoader fail parse response for [", ""},
        {"can't load URL [", "]: "},
        {"] url [", "] not ready"},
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
