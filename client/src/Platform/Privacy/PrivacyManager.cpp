/*
 * Forwards each permission call unchanged to PrivacyManagerImpl, so callers depend on this class
 * alone; the answer callback is moved along, not copied.
 */
#include "Platform/Privacy/PrivacyManager.h"

#include "Platform/Privacy/PrivacyManagerImpl.h"

bool PrivacyManager::isPermissionGranted(Type type) { return PrivacyManagerImpl::isPermissionGranted(type); }

bool PrivacyManager::checkPermissionsAndShowDialogIfNot(Type type, std::function<void(bool)> onSystemAnswer,
                                                        bool showDialog) {
    return PrivacyManagerImpl::checkPermissionsAndShowDialogIfNot(type, std::move(onSystemAnswer), showDialog);
}

void PrivacyManager::openSystemPreferences(Type type) { PrivacyManagerImpl::openSystemPreferences(type); }
