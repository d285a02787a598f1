#pragma once

#include "cvn_webservices/rz/web/CVN/ServiceMethods.h"
#include "cvn_webservices/rz/web/Cache.h"
#include "cvn_webservices/rz/web/Configuration.h"

#include "cvn_apigate/rz/ComponentCache.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Utils {
class AppVersion;
}

namespace rz::web::CVN {

// The services front object: every web-service call of the application goes through it. Before init and
// after release each operation logs a warning, returns false and calls nothing.
class ServicesAPI : public ServiceMethods, public PrivateServiceMethods {
public:
    // True only when this call created the implementation for configuration.apiVersion.
    virtual bool init(const Configuration& configuration) = 0;
    // Drops the implementation; its pending calls end without a callback.
    virtual void release() = 0;
    // The default proxy ("host:port") of every HTTP request configured afterwards; works in any state.
    virtual void setProxyAddress(const std::string& address) = 0;
    // The implementation's token cache, or a process-wide spare that no request reads.
    virtual Cache& getCache() = 0;
};

// The process-wide front object, created and declared as an SDK module on first use. The SDK must be started.
boost::shared_ptr<ServicesAPI> getServices();

}  // namespace rz::web::CVN

namespace rz {

template <>
boost::shared_ptr<web::CVN::ServicesAPI> Builder<web::CVN::ServicesAPI>::create();

}  // namespace rz

// Adds "Lib WebServices" to a version record; a name listed already is kept as it is.
void LibWebServices_DeclareModule(Utils::AppVersion* version);
