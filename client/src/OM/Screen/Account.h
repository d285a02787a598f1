#pragma once

#include "cvn_platform_uikit/Om.h"

namespace OM {

// The account as the pages see it (ScriptOM's `account`): two flags and an upload to the account's storage. Every
// call looks the account controller up afresh; without one the flags read false and uploads start nothing. Main
// thread only.
class Account : public sciter::om::asset<Account> {
public:
    // Reads "path" and "type" from the map and starts the upload; the upload runs on unobserved.
    void uploadFile(sciter::value request);
    bool presenceEnabled();
    bool contactsVisible() { return true; }

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
