#pragma once

#include "cvn_common/Log/Handler.h"

#include <string>
#include <string_view>
#include <vector>

// The client's log file: every line loses what follows the known markers of secrets and chat text before it is
// written. Runs on the logging thread under the logger's lock; filters are added before the logger gets it.
class FilteredFileHandler : public Log::FileHandler {
public:
    struct Filter {
        std::string start;
        std::string end;
    };

    // The mask covers every level up to highestLevel. The file is created 0600 when missing; raises Exception
    // "Can't open log file '%s'" when it cannot be opened or is not a regular file of this user.
    FilteredFileHandler(const char* path, unsigned int highestLevel, bool truncate);
    ~FilteredFileHandler() override;

    void addFilter(const FilteredFileHandler::Filter& filter);
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override;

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

    std::vector<Filter> m_filters;
};
