#include "cvn_webservices/rz/web/CVN/ServicesAPI_Private.h"

#include "cvn_webservices/rz/web/CVN/Servicesv3Adapter.h"
#include "cvn_webservices/rz/web/CVN/Servicesv4Adapter.h"

namespace rz::web::CVN {

namespace {

constexpr int32_t kRestV3 = 0;
constexpr int32_t kRestV4 = 1;

}  // namespace

std::unique_ptr<ServicesAPI_Private> ServicesAPI_Private::create(const Configuration& configuration,
                                                                 boost::asio::io_context& io) {
    if (configuration.apiVersion == kRestV4) return std::make_unique<Servicesv4Adapter>(configuration, io);
    if (configuration.apiVersion == kRestV3) return std::make_unique<Servicesv3Adapter>(configuration, io);
    return nullptr;
}

}  // namespace rz::web::CVN
