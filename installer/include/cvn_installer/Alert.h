#pragma once

#include <string>

namespace Installer {

// The installer's alert: a modal dialog of the critical kind with one "Ok" button, shown when a display answers and
// waited for until the user closes it; without a display the text goes to standard error.
void showAlert(const std::string& message);

// The dialog alone; false when no display answers. Blocks until the user closes it.
bool showAlertDialog(const std::string& message);

}  // namespace Installer
