/*
 * Adds the token, exactly as given, as a Bearer Authorization line and wipes it on destruction.
 */
#include "cvn_common/Auth/BearerHTTP.h"

#include "AuthSecret.h"

namespace Auth {

BearerHTTP::BearerHTTP(const std::string& token) : m_token(token) {}

BearerHTTP::~BearerHTTP() { wipe(m_token); }

bool BearerHTTP::hlpCompleteRequestBuf(std::string& out) {
    out += "Authorization: Bearer ";
    out += m_token;
    out += "\r\n";
    return false;
}

}  // namespace Auth
