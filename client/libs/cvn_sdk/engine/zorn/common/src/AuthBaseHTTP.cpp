/*
 * Adds "Authorization: Basic" with the Base64 of user:password to a request; the joined copy is
 * wiped right after encoding, the members on destruction.
 */
#include "cvn_common/Auth/BaseHTTP.h"

#include "AuthSecret.h"

namespace Auth {

BaseHTTP::BaseHTTP(const std::string& user, const std::string& password) : m_user(user), m_password(password) {}

BaseHTTP::~BaseHTTP() {
    wipe(m_user);
    wipe(m_password);
}

bool BaseHTTP::hlpCompleteRequestBuf(std::string& out) {
    std::string credentials = m_user + ":" + m_password;
    out += "Authorization: Basic ";
    appendBase64(out, credentials.data(), unsigned(credentials.size()));
    out += "\r\n";
    wipe(credentials);
    return false;
}

}  // namespace Auth
