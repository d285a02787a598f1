#pragma once

#include "Platform/linux/FilteredFileHandler.h"

#include <ctime>

class LoggingSystem;

// The log file renamed to its dated name on the first line after local midnight.
class RotatableLogFilehandler : public FilteredFileHandler {
public:
    RotatableLogFilehandler(const char* path, unsigned int highestLevel, bool truncate, const LoggingSystem& system);
    ~RotatableLogFilehandler() override;

    // The start of the local day after t's.
    static time_t calcNextRotateTime(time_t t);

    void rotateIfNeeded();
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override;
    // Under the logger's lock: closes the file; later lines are dropped.
    void closeForExit();

private:
    const LoggingSystem& m_system;  // The process-wide logging system; outlives the handler's use.
    time_t m_fileStart;
    time_t m_nextRotation;
    bool m_closed = false;
};
