#pragma once

#include "Screen/ModalBox.h"
#include "Screen/ScreenController.h"

#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Value.h"

#include <cstddef>
#include <string>
#include <utility>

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

}  // namespace sciter
