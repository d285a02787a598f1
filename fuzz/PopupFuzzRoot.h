// The post-meeting popups' fuzz targets' composition root: no web service and no account, so no call leaves the
// process. Included by one fuzz target each.
#pragma once

#include "Account/IAccount.h"
#include "Application/RURevodore.h"
#include "WebAPI/WebAPI.h"

#include <memory>

namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

namespace WebAPI {
Service* getService() { return nullptr; }
}  // namespace WebAPI

RURevodore& RURevodore::instance() {
    static RURevodore revodore;
    return revodore;
}
