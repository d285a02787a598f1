#include "cvn_webservices/rz/web/CVN/ServicesStrategyImpl.h"

namespace rz::web {

PrivateServiceMethods::~PrivateServiceMethods() = default;

}  // namespace rz::web

namespace rz::web::CVN {

ServiceMethods::~ServiceMethods() = default;

ServicesAPI_Private::~ServicesAPI_Private() = default;

ServicesStrategyImpl::ServicesStrategyImpl(const Utils::Version& restVersion) : m_restVersion(restVersion) {}

ServicesStrategyImpl::~ServicesStrategyImpl() = default;

Utils::Version ServicesStrategyImpl::version() const { return m_restVersion; }

Cache& ServicesStrategyImpl::getCache() { return m_cache; }

CurrentTime& ServicesStrategyImpl::getTimeFactory() { return m_currentTime; }

}  // namespace rz::web::CVN
