#include "WebAPI/Data/ResponseCallback.h"

namespace WebAPI::detail {

void logWarning(const std::string& text) {
    if (!Log::enabled(Log::WRN)) return;
    if (Log::Logger* logger = Log::Logger::s_instance.load())
        logger->print(Log::WRN, kWebAPIFile, 0, Utils::EString(text));
}

QueryResponseCode statusForHttp(int32_t status) {
    if (status == 400) return BadRequest;
    if (status == 401) return ApplicationError;
    if (status >= 600) return NoConnection;
    return ServerError;
}

QueryResponseCode statusForRetcode(const rapidjson::Value& document) {
    const rapidjson::Value* retcode = web::serialization::findMember(document, "retcode");
    if (retcode == nullptr) return Ok;
    // A code that is not a 32-bit integer is never taken for success.
    if (!retcode->IsInt()) return ServerError;
    switch (retcode->GetInt()) {
        case 0:
            return Ok;
        case 1:
            return NotFound;
        case 5:
            return AccountExists;
        case 6:
            return Retcode6;
        case 17:
            return EmailInUse;
        default:
            return ServerError;
    }
}

}  // namespace WebAPI::detail
