#include "OM/Screen/Account.h"

#include "Account/IAccount.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

void Account::uploadFile(sciter::value request) {
    CVN_DCHECK_MAIN_THREAD();
    std::string path;
    std::string type;
    sciter::getter(request.get_item("path"), &path);
    sciter::getter(request.get_item("type"), &type);
    if (auto account = Controllers::getAccount()) account->uploadFile(path, type, {});
}

bool Account::presenceEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    return account && account->isPresenceEnabled();
}

som_passport_t* Account::asset_get_passport() const {
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("Account", {method<&Account::uploadFile>("uploadFile")},
                                        {
                                            ro_property<&Account::presenceEnabled>("presenceEnabled"),
                                            ro_property<&Account::contactsVisible>("contactsVisible"),
                                        });
    return def.get();
}

}  // namespace OM
