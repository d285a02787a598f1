#include "WebAPI/Data/Cobrand.h"

#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"

#include <rapidjson/document.h>

BOOST_FUSION_ADAPT_STRUCT(web::Cobrand, id, login, resources, sso, title, version, web_site)

namespace web {

bool fromJSON(const std::string& text, Cobrand& out, const char* rootKey) {
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);
    if (!parsed) {
        LOGF(Log::FLT, "JSON parse error: %s at position: %zu", parsed.message().c_str(), parsed.offset());
        return false;
    }
    const rapidjson::Value* member = serialization::findMember(document, rootKey);
    if (member == nullptr) return true;
    try {
        serialization::readRecord(*member, out);
    } catch (const serialization::exception& e) {
        LOGF(Log::FLT, "JSON converting error: %s", e.what());
    }
    return true;
}

}  // namespace web
