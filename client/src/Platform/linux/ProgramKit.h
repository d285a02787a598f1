#pragma once

#include "cvn_platform_uikit/WebKitKit.h"

#include <filesystem>

namespace Application {

// The UI kit's options as the program starts it: the web-process extension from the package, or from the build
// tree's folder (relative to the tree, or absolute) for a program run there; software drawing where the computer has
// no GPU render node; the pages' state folder in the app's data folder; the user's downloads folder.
cvn::uikit::WebKitKit::Options programKitOptions(const std::filesystem::path& buildTreeExtensionFolder);

}  // namespace Application
