#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"

#include <string>

namespace Auth {

// Basic authentication: every request of the loader carries the credentials; challenges are not looked at.
class BaseHTTP : public ASIO::HTTPLoader::Plugin {
public:
    BaseHTTP(const std::string& user, const std::string& password);
    // Wipes the credentials.
    ~BaseHTTP() override;

    bool hlpCompleteRequestBuf(std::string& out) override;

private:
    std::string m_user;
    std::string m_password;
};

}  // namespace Auth
