#pragma once

#include "Desktop/Privacy/PrivacyManager.h"

#include <functional>
#include <memory>

namespace Screen {
class IScreenController;
}
namespace cvn::privacy {
class Permissions;
}

// The platform side of PrivacyManager, over the desktop's permissions.
class PrivacyManagerImpl {
public:
    // What the permissions reach outside themselves, installed once by the application.
    struct Services {
        std::shared_ptr<cvn::privacy::Permissions> permissions;
        std::function<std::shared_ptr<Screen::IScreenController>()> screen;
    };
    // Main thread only; empty services make every permission count as missing and show no dialog.
    static void setServices(Services services);
    static const Services& getServices();

    static bool isPermissionGranted(PrivacyManager::Type type);
    static bool checkPermissionsAndShowDialogIfNot(PrivacyManager::Type type, std::function<void(bool)> onSystemAnswer,
                                                   bool showDialog);
    static void openSystemPreferences(PrivacyManager::Type type);
    static bool hasScreenRecordingPermissionGranted();
};
