#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"

#include <string>

namespace Auth {

// Bearer token authentication: every request of the loader carries the token as it is.
class BearerHTTP : public ASIO::HTTPLoader::Plugin {
public:
    explicit BearerHTTP(const std::string& token);
    // Wipes the token.
    ~BearerHTTP() override;

    bool hlpCompleteRequestBuf(std::string& out) override;

private:
    std::string m_token;
};

}  // namespace Auth
