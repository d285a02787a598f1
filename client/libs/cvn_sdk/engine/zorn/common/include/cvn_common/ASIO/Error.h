#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace ASIO {

// The failure handed to io error callbacks: a system error or a code and text of the io layers.
class Error {
public:
    explicit Error(const boost::system::error_code& error);
    Error(const char* message, int32_t code);
    Error(const std::string& message, int32_t code);
    virtual ~Error();

    bool isSystem() const { return m_system; }
    int32_t code() const { return m_code; }
    const std::string& message() const { return m_message; }
    // A pending operation cancelled by a close.
    bool isCanceled() const;

    // At FLT: "<first> error on <second> - <message>", or "- canceled" for a cancelled operation.
    void writeToLog(const char* first, const char* second) const;

private:
    bool m_system;
    int32_t m_code;
    std::string m_message;
};

}  // namespace ASIO
