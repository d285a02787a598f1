#include "cvn_webservices/rz/web/CVN/ServicesAPI_Private.h"

namespace rz::web::CVN {

std::unique_ptr<ServicesAPI_Private> ServicesAPI_Private::create(const Configuration& configuration,
                                                                 boost::asio::io_context& io) {
    (void)configuration;
    (void)io;
    return nullptr;
}

}  // namespace rz::web::CVN
