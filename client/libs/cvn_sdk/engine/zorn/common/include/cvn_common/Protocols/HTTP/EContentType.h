#pragma once

#include "cvn_common/Utils/EString.h"

namespace Protocols::HTTP {

// A Content-Type value split into media type and charset; the slices point into the parsed value.
class EContentType {
public:
    // "text/html; charset=UTF-8" gives the media type text/html and the charset UTF-8.
    void parse(const Utils::EString& value);

    const Utils::EString& getMediaType() const { return m_mediaType; }
    const Utils::EString& getCharset() const { return m_charset; }

private:
    Utils::EString m_mediaType;
    Utils::EString m_charset;
};

}  // namespace Protocols::HTTP
