#include "cvn_common/Log/Handler.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include <ostream>

namespace Log {

std::atomic<uint32_t> Handler::s_nextId{1};

Handler::Handler(std::string name) : m_id(s_nextId.fetch_add(1)), m_name(std::move(name)) {}

Handler::~Handler() = default;

void Handler::pushMessageToStream(std::ostream* stream, uint32_t level, const char* file, int line,
                                  const std::string& text) {
    Logger::pushMessageToStream(*stream, level, file, line, Utils::EString(text));
}

void Handler::reopen() {}

void Handler::destroyLogHandler() { delete this; }

FileHandler::FileHandler(const char* path, bool flushEachLine)
    : Handler(std::string("FILE: ") + (path ? path : "")), m_path(path ? path : ""), m_flushEachLine(flushEachLine) {}

void FileHandler::init(const char* path, uint32_t mask, bool truncate) {
    m_path = path ? path : "";
    m_mask = mask;
    open(truncate);
}

void FileHandler::open(bool truncate) {
    if (m_file.is_open()) m_file.close();
    auto mode = std::ios_base::out | std::ios_base::binary | (truncate ? std::ios_base::trunc : std::ios_base::app);
    if (!Utils::ofOpenUTF8(m_file, m_path.c_str(), mode)) Exception::raisef("Can't open log file '%s'", m_path.c_str());
}

void FileHandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    pushMessageToStream(&m_file, level, file, line, text.toString());
    if (m_flushEachLine) m_file.flush();
}

void FileHandler::reopen() {
    m_file.close();
    open(false);
}

}  // namespace Log
