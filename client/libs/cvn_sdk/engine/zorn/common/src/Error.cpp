#include "cvn_common/ASIO/Error.h"

#include "cvn_common/Log/Logger.h"

#include <boost/asio/error.hpp>

namespace ASIO {

Error::Error(const boost::system::error_code& error)
    : m_system(true), m_code(error.value()), m_message(error.message()) {}

Error::Error(const char* message, int32_t code) : m_system(false), m_code(code), m_message(message ? message : "") {}

Error::Error(const std::string& message, int32_t code) : m_system(false), m_code(code), m_message(message) {}

Error::~Error() = default;

bool Error::isCanceled() const { return m_system && m_code == boost::asio::error::operation_aborted; }

void Error::writeToLog(const char* first, const char* second) const {
    if (isCanceled())
        LOGF(Log::FLT, "%s error on %s - canceled", first, second);
    else
        LOGF(Log::FLT, "%s error on %s - %s", first, second, m_message.c_str());
}

}  // namespace ASIO
