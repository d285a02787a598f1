#include "cvn_common/Protocols/HTTP/EContentType.h"

#include <vector>

namespace Protocols::HTTP {
namespace {

bool isCharsetName(const Utils::EString& name) {
    static const char kCharset[] = "charset";
    if (name.size() != sizeof(kCharset) - 1) return false;
    for (uint32_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kCharset[i]) return false;
    }
    return true;
}

}  // namespace

void EContentType::parse(const Utils::EString& value) {
    m_mediaType = m_charset = Utils::EString();
    std::vector<Utils::EString> pieces;
    value.split(';', pieces, true);
    if (pieces.empty()) return;
    m_mediaType = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) {
        Utils::EString name = pieces[i].subStrBeforeLR('=');
        if (name.isNull()) continue;
        if (!isCharsetName(name.ltrim().rtrim())) continue;
        m_charset = pieces[i].subStrAfterLR('=');
        m_charset.ltrim().rtrim();
        return;
    }
}

}  // namespace Protocols::HTTP
