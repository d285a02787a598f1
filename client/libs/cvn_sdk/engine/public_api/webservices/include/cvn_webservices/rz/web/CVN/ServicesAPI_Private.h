#pragma once

#include "cvn_webservices/rz/web/CVN/ServiceMethods.h"
#include "cvn_webservices/rz/web/Cache.h"
#include "cvn_webservices/rz/web/Configuration.h"

#include "cvn_common/Utils/Version.h"

#include <boost/asio/ts/netfwd.hpp>

#include <memory>

namespace rz::web::CVN {

// One implementation of the web services (the services core), with its token cache and clock correction.
class ServicesAPI_Private : public ServiceMethods, public PrivateServiceMethods {
public:
    // The implementation of the configured REST generation (apiVersion 1: v4, 0: v3) on the io context, or
    // null for any other generation.
    static std::unique_ptr<ServicesAPI_Private> create(const Configuration& configuration, boost::asio::io_context& io);

    ~ServicesAPI_Private() override;
    virtual Utils::Version version() const = 0;
    // Any thread; the cache locks itself.
    virtual Cache& getCache() = 0;
    virtual CurrentTime& getTimeFactory() = 0;
};

}  // namespace rz::web::CVN
