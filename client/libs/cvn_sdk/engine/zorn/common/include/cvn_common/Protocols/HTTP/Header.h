#pragma once

#include "cvn_common/Protocols/HTTP/RequestType.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>

namespace Protocols::HTTP {

// Parser of one HTTP header block, fed with loadData: the first line goes to applyFirstLine, every later
// "name: value" line to addParam. The slices handed on (and kept by the subclasses here) point into the data
// given to loadData, which must outlive them.
class Header : public Utils::LbLParser {
public:
    Header();
    // Splits at the first ":" after a non-empty name; lines without one, or with nothing after it, are ignored.
    void addLine(const Utils::EString& line) override;
    ~Header() override;
    // Raises Exception when the line is malformed.
    virtual void applyFirstLine(const Utils::EString& line) = 0;
    // Name and value are trimmed; the default ignores the entry.
    virtual void addParam(const Utils::EString& name, const Utils::EString& value);
    // Forgets what was parsed; the next line is a first line again.
    virtual void reset();

    // Length of the header block at the start of data up to and including the line end of its first empty line;
    // 0 while that empty line has not arrived. Lines end with CR, LF, CR LF or LF CR.
    static unsigned getHeaderSize(const void* data, unsigned len);

private:
    bool m_firstLinePending = true;
};

class Request : public Header {
public:
    // "METHOD target version"; only GET, POST and DELETE are accepted.
    void applyFirstLine(const Utils::EString& line) override;
    // Keeps Content-Length and Content-Type (exact case). A Content-Length that is not a decimal number of 64
    // bits, or that differs from an earlier one, raises Exception.
    void addParam(const Utils::EString& name, const Utils::EString& value) override;
    void reset() override;

    // 0 until the first line is parsed.
    RequestType getRequestType() const { return m_requestType; }
    const Utils::EString& getTarget() const { return m_target; }
    uint64_t getContentLength() const { return m_contentLength; }
    const Utils::EString& getContentType() const { return m_contentType; }

protected:
    RequestType m_requestType = static_cast<RequestType>(0);
    Utils::EString m_target;
    uint64_t m_contentLength = 0;
    bool m_hasContentLength = false;
    Utils::EString m_contentType;
};

class Response : public Header {
public:
    // "version status [reason]"; the status must be a decimal number of at most 999.
    void applyFirstLine(const Utils::EString& line) override;
    void reset() override;

    unsigned getStatusCode() const { return m_statusCode; }
    const Utils::EString& getReasonText() const { return m_reasonText; }

protected:
    unsigned m_statusCode = 0;
    Utils::EString m_reasonText;
};

}  // namespace Protocols::HTTP
