/*
 * Stands in for the web services API in tests: each call does no work beyond adding one line to
 * the call log, and init reports success.
 */
#include "cvn_testing/app/FakeServices.h"

#include <string>

namespace cvn::testing {

bool FakeServices::init(const rz::web::Configuration& configuration) {
    m_log.record("services.init apiVersion=" + std::to_string(configuration.apiVersion) +
                 " baseUrl=" + configuration.baseUrl);
    return true;
}

void FakeServices::release() { m_log.record("services.release"); }

void FakeServices::setProxyAddress(const std::string& address) { m_log.record("services.setProxy " + address); }

}  // namespace cvn::testing
