#pragma once

#include "cvn_common/Log/Handler.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Log {
class Logger;
}

// The client's log file: every line loses what follows the known markers of secrets and chat text before it is
// written. Runs on the logging thread under the logger's lock; filters are added before the logger gets it.
class FilteredFileHandler : public Log::FileHandler {
public:
    struct Filter {
        std::string start;
        std::string end;
    };

    // A list of filters made ready to mask a line in time linear in its length: one scan finds every start marker,
    // and each filter whose marker is there cuts in one pass.
    class Masker {
    public:
        explicit Masker(std::vector<Filter> filters = {});

        // Every filter, in order, cuts at every occurrence of its start marker up to its end marker (or the end of
        // the line); then the values of known secret parameters are masked.
        std::string apply(std::string_view text) const;
        const std::vector<Filter>& filters() const { return m_filters; }

    private:
        // Filters beyond this many are not scanned for: they look at every line.
        static constexpr size_t kMaxScanned = 256;

        std::vector<Filter> m_filters;
        // The filters whose start marker begins with byte b are m_byFirstByte[m_groupStart[b]] up to
        // m_byFirstByte[m_groupStart[b + 1]]: a small table, so that the scan stays in a few cache lines.
        std::array<uint16_t, 257> m_groupStart{};
        std::vector<uint8_t> m_byFirstByte;
        // The distinct first two bytes of the markers, each repeated sixteen times for a scan of 16 bytes at a
        // time (when there are few enough); a single-byte marker matches any second byte.
        struct Lead {
            std::array<unsigned char, 16> first;
            std::array<unsigned char, 16> second;
            std::array<unsigned char, 16> anySecond;  // all bits set for a single-byte marker
        };
        std::vector<Lead> m_leads;
        bool m_startOfLine = false;  // Some filter has an empty start marker.
    };

    // The mask covers every level up to highestLevel. The file is created 0600 when missing; raises Exception
    // "Can't open log file '%s'" when it cannot be opened or is not a regular file of this user.
    FilteredFileHandler(const char* path, unsigned int highestLevel, bool truncate);
    ~FilteredFileHandler() override;

    void addFilter(const FilteredFileHandler::Filter& filter);
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override;
    // Hands the masking to the logger, which then masks each line with these filters before it takes its lock;
    // this handler writes what it gets from then on. Call once all filters are added.
    void maskInLogger(Log::Logger& logger);

    // Every filter cuts at every occurrence of its start marker, up to its end marker (or the end of the line);
    // then the values of known secret parameters are masked.
    static std::string filterLine(const std::vector<Filter>& filters, std::string_view text);
    // The filters the client installs, in order.
    static const std::vector<Filter>& clientFilters();
    // 2^k - 1, the smallest such number not below the level.
    static uint32_t maskForHighestLevel(unsigned int highestLevel);

protected:
    // Creates the file with mode 0600 when it is missing, so the umask never opens it to others; false for a
    // symbolic link or anything but a regular file of this user.
    bool createPrivately() const;

    // Writes one line. A write that fails (a full disk, a file-size limit) costs that line, never the log: the
    // stream holds no buffered bytes to write twice, and the next line tries again, after a note of what was lost.
    void writeLine(uint32_t level, const char* file, int line, const std::string& text);

    Masker m_masker;
    bool m_maskedByLogger = false;

private:
    size_t m_lostLines = 0;
    std::string m_lostReason;
};
