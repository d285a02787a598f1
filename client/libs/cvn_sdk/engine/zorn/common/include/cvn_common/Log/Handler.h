#pragma once

#include "cvn_common/Utils/EString.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>

namespace Log {

// An output of the logger. The logger owns its handlers and calls them under the logger lock.
class Handler {
public:
    explicit Handler(std::string name = {});
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // Formats one line onto a stream; the default is the logger's line format.
    virtual void pushMessageToStream(std::ostream* stream, uint32_t level, const char* file, int line,
                                     const std::string& text);
    virtual ~Handler();
    virtual void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) = 0;
    virtual void reopen();
    virtual void destroyLogHandler();

    uint32_t id() const { return m_id; }
    const std::string& name() const { return m_name; }
    uint32_t mask() const { return m_mask; }
    void setMask(uint32_t mask) { m_mask = mask; }

protected:
    const uint32_t m_id;
    std::string m_name;
    uint32_t m_mask = 0;

private:
    static std::atomic<uint32_t> s_nextId;
};

// Writes lines to a file on the logging thread.
class FileHandler : public Handler {
public:
    explicit FileHandler(const char* path = nullptr, bool flushEachLine = true);

    void init(const char* path, uint32_t mask, bool truncate);
    // Throws Exception "Can't open log file '%s'" when the file cannot be opened.
    void open(bool truncate);
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override;
    void reopen() override;

    const std::string& path() const { return m_path; }

protected:
    std::string m_path;
    std::ofstream m_file;
    bool m_flushEachLine;
};

}  // namespace Log
