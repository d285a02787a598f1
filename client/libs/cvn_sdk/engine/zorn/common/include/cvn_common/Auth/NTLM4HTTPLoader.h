#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/Auth/NTLM.h"

#include <memory>
#include <string>

namespace Auth {

// The NTLM handshake on one kept-open connection: negotiate message, the server's 401 challenge, authenticate
// message with the request itself. A redirect starts it again.
class NTLM4HTTPLoader : public ASIO::HTTPLoader::Plugin {
public:
    NTLM4HTTPLoader(const std::string& user, const std::string& password);
    // Wipes the credentials.
    ~NTLM4HTTPLoader() override;

    void hlpResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason) override;
    void hlpResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) override;
    bool hlpResponseHeaderParsed() override;
    void hlpRedirectReceived() override;
    bool hlpGenerateRequestHdr(std::string& out, long long& bodyLength) override;
    bool hlpCompleteRequestBuf(std::string& out) override;

    // 1 negotiate, 2 looking for the challenge, 3 authenticate, 4 done.
    int step() const { return m_step; }
    // A fixed nonce and time for the authenticate message.
    void setEnvForTesting(const NTLM::MSG3Env& env);

private:
    std::string m_user;
    std::string m_password;
    std::string m_workstation;
    std::string m_challenge;
    int m_step = 1;
    std::unique_ptr<NTLM::MSG3Env> m_envForTesting;
};

}  // namespace Auth
