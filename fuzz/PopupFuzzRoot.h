// The post-meeting popups' fuzz targets' composition root: no web service and no account, so no call leaves the
// process. Included by one fuzz target each.
#pragma once

#include "Account/IAccount.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"

#include <memory>

namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

namespace WebAPI {
Service* getService() { return nullptr; }
std::shared_ptr<ICredentials> getCredentials() { return Controllers::getAccount(); }
}  // namespace WebAPI

RURevodore& RURevodore::instance() {
    static RURevodore revodore;
    return revodore;
}
