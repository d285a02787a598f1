#pragma once

#include "cvn_common/Protocols/HTTP/RequestType.h"
#include "cvn_common/Utils/EString.h"

#include <string>

namespace Protocols::HTTP {

// An absolute URL split into scheme, host, port and path (query included). The object owns a copy of the text;
// the slices point into that copy. User, password and fragment are not separated: they stay inside the host or
// the path.
class URL {
public:
    // Raises Exception "Malformed URL '%s'" when the text has no scheme, nothing after the scheme's ":", no "//"
    // there, or names a port that is not a number from 1 to 65535.
    explicit URL(const std::string& text);
    URL(const URL& other);
    URL& operator=(const URL& other);
    virtual ~URL();

    const Utils::EString& getText() const { return m_textSlice; }
    const Utils::EString& getScheme() const { return m_scheme; }
    const Utils::EString& getHost() const { return m_host; }
    // Empty when the URL names no port.
    const Utils::EString& getPort() const { return m_port; }
    // From the "/" after the host to the end; empty when there is none.
    const Utils::EString& getPath() const { return m_path; }

    // Replaces out with the method text and its trailing blank ("GET ").
    static void getRequestPrefix(RequestType type, std::string& out);
    // Replaces out with the method, the path (or "/") and " HTTP/1.1\r\n".
    void generateRequestLine(RequestType type, std::string& out) const;
    // Appends host, or host:port when the URL names a port.
    void generateHostValue(std::string& out) const;
    void generateHostLine(std::string& out) const;
    // The named port; else 443 for the schemes HTTPS and WSS (any case), else 80.
    unsigned connectPort() const;

private:
    void parse();

    std::string m_text;
    Utils::EString m_textSlice;
    Utils::EString m_scheme;
    Utils::EString m_host;
    Utils::EString m_port;
    Utils::EString m_path;
};

// The target of a reference (a redirect's Location) seen from base, resolved as RFC 3986 section 5.2 does:
// absolute, scheme-relative ("//host/p"), absolute-path, relative-path ("a", "../a") and query-only ("?q")
// references, with dot segments removed. The result keeps the reference's fragment; it is not checked to be a
// URL the loader can use (the URL constructor does that).
std::string resolveReference(const URL& base, const std::string& reference);

// The host (with its port, when given) of an http or https address, in lower case. Empty for any other address and
// for one whose host part holds anything but letters, digits, '.', '-', ':', '[' and ']' (a user part among them):
// such an address never counts as any host's. What decides whether a link is one of a service's own.
std::string urlHost(const std::string& url);

}  // namespace Protocols::HTTP
