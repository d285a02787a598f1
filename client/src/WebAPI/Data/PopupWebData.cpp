#include "WebAPI/Data/WebData.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"

#include <rapidjson/document.h>

BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::MediaFile, ext, width, height, url, mime)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::PlatformData, impression_pixel, media_file, media_file_x2, media_file_x4,
                          link, alt, target)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::Image, desktop_vertical, desktop_horizontal)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::Tag, site_tag)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::Content, type, image, title, text, button_text, tags)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData::Ads, uid, categories, content)
BOOST_FUSION_ADAPT_STRUCT(web::PopupWebData, ads)

namespace web {

bool fromJSON(const std::string& text, PopupWebData& out, const char* rootKey) {
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);
    if (!parsed) {
        LOGF(Log::FLT, "JSON parse error: %s at position: %zu", parsed.message().c_str(), parsed.offset());
        return false;
    }
    const rapidjson::Value* root = &document;
    if (rootKey != nullptr && *rootKey != '\0') root = serialization::findMember(document, rootKey);
    if (root == nullptr) return true;
    try {
        serialization::readRecord(*root, out);
    } catch (const serialization::exception& e) {
        LOGF(Log::FLT, "JSON converting error: %s", e.what());
    }
    return true;
}

}  // namespace web
