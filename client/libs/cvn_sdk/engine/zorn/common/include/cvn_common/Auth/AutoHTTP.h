#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"

#include <string>

namespace Auth {

// Sends the first request without credentials; on a 401 it picks NTLM over Basic from the server's
// WWW-Authenticate challenges, restarts the request on a new connection and hands over to that scheme's
// plug-in. Without a usable challenge the 401 fails the load.
class AutoHTTP : public ASIO::HTTPLoader::Plugin {
public:
    AutoHTTP(const std::string& user, const std::string& password);
    // Wipes the credentials.
    ~AutoHTTP() override;

    void hlpResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason) override;
    void hlpResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) override;
    bool hlpResponseHeaderParsed() override;

    enum Scheme : int { SchemeNone = 0, SchemeBasic = 1, SchemeNTLM = 2 };
    int selectedScheme() const { return m_selected; }

private:
    std::string m_user;
    std::string m_password;
    bool m_challengeSeen = false;
    int m_selected = SchemeNone;
};

}  // namespace Auth
