#pragma once

#include "cvn_webservices/rz/web/CVN/ServicesAPI_Private.h"

namespace rz::web::CVN {

// The base of both REST adapters: the REST generation, the token cache and the clock correction, all living and
// dying with the implementation.
class ServicesStrategyImpl : public ServicesAPI_Private {
public:
    explicit ServicesStrategyImpl(const Utils::Version& restVersion);
    ~ServicesStrategyImpl() override;

    Utils::Version version() const override;
    Cache& getCache() override;
    CurrentTime& getTimeFactory() override;

private:
    const Utils::Version m_restVersion;
    Cache m_cache;
    CurrentTime m_currentTime;
};

}  // namespace rz::web::CVN
