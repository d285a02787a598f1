#pragma once

#include <string>

// The account's personal phone number, owned by the personal-number task and read in place. Main thread only.
struct PersonalNumberInfo {
    // The last successful binding's number; empty when there is none.
    std::string number;
    // Sent with every binding request; from the preferences.
    std::string guid;
    // Carried unchanged from and to the preferences.
    std::string updatedAt;
    // The plan has the softphone product; each publication sets it to whether the number is non-empty.
    bool active = false;
    bool softphoneEnabled = false;
    bool hasNumber = false;
    // A refresh is in progress.
    bool updating = false;
};
