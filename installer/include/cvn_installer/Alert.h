#pragma once

#include <string>

namespace Installer {

// The installer's alert: a modal dialog of the critical kind with one "Ok" button, shown when a display answers and
// waited for until the user closes it; without a display the text goes to standard error.
void showAlert(const std::string& message);

// The dialog alone; false when no display answers. Blocks until the user closes it.
bool showAlertDialog(const std::string& message);

// A modal question with the informative text under the message, a default and an alternate button; true when the
// user chose the default. Without a display both texts go to standard error and the answer is the alternate.
bool askAlert(const std::string& message, const std::string& informative, const std::string& defaultButton,
              const std::string& alternateButton);

// Opens the address in the user's default browser; false when none could be started.
bool openInBrowser(const std::string& url);

}  // namespace Installer
