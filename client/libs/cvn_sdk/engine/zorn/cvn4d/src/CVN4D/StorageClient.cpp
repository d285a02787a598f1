/*
 * Builds the request authentication and the download path from storage settings. The settings'
 * kind picks a bearer or basic plugin, made with new and handed over as a raw pointer; other kinds
 * give null. A file sid becomes one percent-encoded path segment between fixed parts, so slashes
 * or dots in it cannot change the path.
 */
#include "cvn_cvn4d/CVN4D/StorageClient.h"

#include "cvn_common/Auth/BaseHTTP.h"
#include "cvn_common/Auth/BearerHTTP.h"
#include "cvn_common/Log/Logger.h"

namespace CVN4D {

ASIO::HTTPLoader::Plugin* createAuthPlugin(const StorageInfo& info) {
    switch (info.authKind) {
        case StorageInfo::Bearer:
            return new Auth::BearerHTTP(info.token);
        case StorageInfo::Basic: {
            const std::string& text = info.token;
            // For "::user:pass" start is 2 and colon is 6, which gives user and pass. Later colons
            // stay in the password.
            size_t start = text.find_first_not_of(':');
            size_t colon = start == std::string::npos ? std::string::npos : text.find(':', start);
            if (colon != std::string::npos && colon + 1 < text.size())
                return new Auth::BaseHTTP(text.substr(start, colon - start), text.substr(colon + 1));
            // The string itself is a secret and stays out of the log.
            LOGF(Log::PNC, "CVN4D storage authentication string is not a user:password pair (%zu bytes)", text.size());
            return new Auth::BaseHTTP(text, std::string());
        }
        default:
            return nullptr;
    }
}

std::string fileDataPath(const std::string& sid) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "/files/";
    // Unsigned bytes keep c >> 4 within 0 to 15 for non-ASCII input.
    for (unsigned char c : sid) {
        // The dot is escaped as well: an all-dot segment must not read as a relative step.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out + "/data";
}

}  // namespace CVN4D
