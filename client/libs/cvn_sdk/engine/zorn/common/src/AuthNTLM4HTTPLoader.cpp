/*
 * Runs the NTLM handshake as a loader plug-in, with m_step as its state. Step 1 sends the type 1
 * message, a 401 moves to step 2, where the challenge is collected from the headers, and step 3
 * sends the type 3 answer and ends in step 4. The restart in between keeps the connection, because
 * NTLM authenticates a connection and not a single request.
 */
#include "cvn_common/Auth/NTLM4HTTPLoader.h"

#include "AuthSecret.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Base64.h"

#include "cvn_platform_cholders/Posix.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Auth {

NTLM4HTTPLoader::NTLM4HTTPLoader(const std::string& user, const std::string& password)
    : m_user(user), m_password(password) {}

NTLM4HTTPLoader::~NTLM4HTTPLoader() {
    wipe(m_user);
    wipe(m_password);
}

void NTLM4HTTPLoader::setEnvForTesting(const NTLM::MSG3Env& env) {
    m_envForTesting = std::make_unique<NTLM::MSG3Env>(env);
}

void NTLM4HTTPLoader::hlpResponseStatusLine(const Utils::EString&, unsigned status, const Utils::EString&) {
    // A 401 in step 4 is not taken up again, so refused credentials do not start an endless
    // exchange.
    if (m_step != 1 || status != 401) return;
    LOGF(Log::IO2, "HTTPLoader [%p] looking for NTLM TYPE2 message in header", static_cast<void*>(m_loader));
    m_challenge.clear();
    m_step = 2;
}

void NTLM4HTTPLoader::hlpResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) {
    if (m_step != 2 || name.size() != 16 || strncasecmp(name.data(), "WWW-Authenticate", 16) != 0) return;
    // A bare "NTLM" without data leaves the challenge empty, and the response then passes through
    // as an ordinary 401.
    if (value.size() > 5 && std::memcmp(value.data(), "NTLM ", 5) == 0)
        m_challenge.assign(value.data() + 5, value.size() - 5);
}

bool NTLM4HTTPLoader::hlpResponseHeaderParsed() {
    if (m_step != 2 || m_challenge.empty() || !m_loader) return true;
    LOGF(Log::IO2, "HTTPLoader [%p] NTLM TYPE2 message is [%s]", static_cast<void*>(m_loader), m_challenge.c_str());
    m_step = 3;
    // Keeps the connection; in BaseHTTPLoader this also marks the announced body of the 401 to be
    // skipped.
    m_loader->doRestart(false);
    return false;
}

// A followed redirect opens a new connection, so the handshake has to begin again.
void NTLM4HTTPLoader::hlpRedirectReceived() { m_step = 1; }

bool NTLM4HTTPLoader::hlpGenerateRequestHdr(std::string&, long long& bodyLength) {
    // The first request merely asks for a challenge and announces no body; the real length goes
    // with the type 3 request.
    if (m_step == 1) bodyLength = 0;
    return false;
}

bool NTLM4HTTPLoader::hlpCompleteRequestBuf(std::string& out) {
    if (m_step == 1) {
        LOGF(Log::DBG, "HTTPLoader [%p] add NTLM TYPE1 message to header", static_cast<void*>(m_loader));
        std::vector<uint8_t> negotiate = NTLM::createType1Msg();
        out += "Authorization: NTLM ";
        appendBase64(out, negotiate.data(), unsigned(negotiate.size()));
        // The blank line ends the header here, unlike in step 3, which adds a single line.
        out += "\r\n\r\n";
        return true;
    }
    if (m_step != 3) return false;
    // Rounds up to whole groups and adds three spare bytes: 10 characters decode to 7 bytes and
    // get a buffer of 12.
    std::vector<uint8_t> decoded((m_challenge.size() + 3) / 4 * 3 + 3);
    unsigned length = NCrypt::Base64Dec::decode(m_challenge.data(), uint32_t(m_challenge.size()), decoded.data());
    NTLM::Type2Msg challenge(decoded.data(), length);
    unsigned size = 0;
    // The message comes from calloc, so it needs an owner that calls free.
    cvn::cholders::MallocPtr<void> message(NTLM::createType3Msg(&size, &challenge, Utils::EString(m_user),
                                                                Utils::EString(m_password),
                                                                Utils::EString(m_workstation), m_envForTesting.get()));
    out += "Authorization: NTLM ";
    appendBase64(out, message.get(), size);
    out += "\r\n";
    LOGF(Log::IO2, "HTTPLoader [%p] add NTLM TYPE3 message to header", static_cast<void*>(m_loader));
    m_step = 4;
    return false;
}

}  // namespace Auth
