#pragma once

#include "Account/IAdhocController.h"
#include "Account/Records/Credentials.h"
#include "Screen/Boxes/Invitation.h"
#include "Screen/Boxes/ModalBox.h"
#include "Screen/Home/IHomeScreenController.h"
#include "Screen/ScreenController.h"

#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Value.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The one place where the script names and forms of the application's own types are fixed. Nothing here throws:
// values outside a table are written as undefined, unknown names read as 0.
namespace sciter {

// The text reader, the 64-bit number and the null pointer are the kit's (cvn_platform_uikit/Om.h).
value setter(const std::pair<std::string, int>& p);
value setter(const std::pair<std::string, std::string>& p);

value setter(Screen::ScreenController::ScreenId id);
void getter(const value& v, Screen::ScreenController::ScreenId* out);
value setter(Screen::ScreenController::BannerId id);
value setter(Screen::ModalBox::BoxType type);
value setter(Screen::ModalBox::CommonBoxType type);
value setter(Screen::SignupData::Mode mode);

value setter(Screen::IHomeScreenController::HomeScreenId id);
value setter(Controllers::IAdhocController::MeetingOption option);
// Exactly "new_adhoc" 1 and "existing_adhoc" 2; every other text 0.
void getter(const value& v, Controllers::IAdhocController::MeetingOption* out);
value setter(Screen::Invitation::CopyState state);
// "google" 1 ... "unc" 5; the names are read back the same way, anything else is 0.
value setter(SSOBrand brand);
void getter(const value& v, SSOBrand* out);
// A plan-banner state: "none", "audio_only", "reactivation_needed", "expire_x_days".
value setLowARPUState(int state);
// A dial-in number kind; anything outside 1 to 3 is "toll".
value setNumberType(int type);
// An array gives its elements; anything else the empty list.
void getter(const value& v, std::vector<value>* out);

}  // namespace sciter
