/*
 * Chooses an HTTP authentication scheme from a 401 response and hands the request over to the
 * plug-in for it. The status line arms the search, the header entries keep the highest-ranked
 * scheme, and the end of the header restarts the load and replaces this plug-in.
 */
#include "cvn_common/Auth/AutoHTTP.h"

#include "AuthSecret.h"
#include "cvn_common/Auth/BaseHTTP.h"
#include "cvn_common/Auth/NTLM4HTTPLoader.h"
#include "cvn_common/Log/Logger.h"

#include <strings.h>

#include <cstring>

namespace Auth {
namespace {

bool isWord(const Utils::EString& text, const char* word) {
    size_t n = std::strlen(word);
    return text.size() == n && strncasecmp(text.data(), word, n) == 0;
}

}  // namespace

AutoHTTP::AutoHTTP(const std::string& user, const std::string& password) : m_user(user), m_password(password) {}

AutoHTTP::~AutoHTTP() {
    wipe(m_user);
    wipe(m_password);
}

void AutoHTTP::hlpResponseStatusLine(const Utils::EString&, unsigned status, const Utils::EString&) {
    if (status == 401) m_challengeSeen = true;
}

void AutoHTTP::hlpResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) {
    if (!m_challengeSeen || !isWord(name, "WWW-Authenticate")) return;
    uint32_t blank = value.findChar(' ');
    // The scheme is the part before the first blank: "Basic realm=x" gives "Basic", and a bare
    // "NTLM" is taken whole.
    Utils::EString scheme(value.data(), blank == Utils::EString::npos ? value.size() : blank);
    int rank = SchemeNone;
    if (isWord(scheme, "BASIC"))
        rank = SchemeBasic;
    else if (isWord(scheme, "NTLM"))
        rank = SchemeNTLM;
    else
        LOGF(Log::WRN, "Unsuported HTTP auth method [%.*s]", int(scheme.size()), scheme.data());
    // Strictly higher ranks win, so the order of the challenges does not matter, and an
    // unsupported scheme cannot displace a chosen one.
    if (rank <= m_selected) return;
    m_selected = rank;
    LOGF(Log::INF, "HTTPLoader[%p] select HTTP auth method [%.*s]", static_cast<void*>(m_loader), int(scheme.size()),
         scheme.data());
}

bool AutoHTTP::hlpResponseHeaderParsed() {
    if (!m_challengeSeen) return true;
    ASIO::HTTPLoader* loader = m_loader;
    if (m_selected == SchemeNone || !loader) {
        LOGF(Log::FLT, "HTTPLoader[%p] auth method not selected", static_cast<void*>(loader));
        return true;
    }
    // BaseHTTPLoader posts the new start instead of running it here, which leaves time to put the
    // next plug-in in place before the request is built.
    loader->doRestart(true);
    ASIO::HTTPLoader::Plugin* next = nullptr;
    if (m_selected == SchemeNTLM)
        next = new NTLM4HTTPLoader(m_user, m_password);
    else
        next = new BaseHTTP(m_user, m_password);
    // This plug-in is destroyed later, on the io thread, after this hook has returned.
    loader->replacePlugin(next, true);
    return false;
}

}  // namespace Auth
