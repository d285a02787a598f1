#include "Desktop/Privacy/PrivacyManager.h"

#include "Desktop/Privacy/PrivacyManagerImpl.h"
#include "cvn_platform_mainloop/MainLoop.h"

bool PrivacyManager::isPermissionGranted(Type type) {
    CVN_DCHECK_MAIN_THREAD();
    return PrivacyManagerImpl::isPermissionGranted(type);
}

bool PrivacyManager::checkPermissionsAndShowDialogIfNot(Type type, std::function<void(bool)> onSystemAnswer,
                                                        bool showDialog) {
    CVN_DCHECK_MAIN_THREAD();
    return PrivacyManagerImpl::checkPermissionsAndShowDialogIfNot(type, std::move(onSystemAnswer), showDialog);
}

void PrivacyManager::openSystemPreferences(Type type) {
    CVN_DCHECK_MAIN_THREAD();
    PrivacyManagerImpl::openSystemPreferences(type);
}
