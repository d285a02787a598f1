#pragma once

#include <cstdint>
#include <functional>

// The privacy permissions capture needs: asked before capture starts, with the system's first request and the
// application's own dialog when one is missing. No state; main thread only.
class PrivacyManager {
public:
    enum Type : int32_t { Microphone = 1, Camera = 2, ScreenRecording = 3, Accessibility = 4 };

    PrivacyManager() = default;

    bool isPermissionGranted(Type type);
    // True when granted, or when the system's first camera or microphone request is now pending: its answer then
    // reaches onSystemAnswer once, on a thread of the system's choosing. False when missing, after the dialog when
    // showDialog is set.
    bool checkPermissionsAndShowDialogIfNot(Type type, std::function<void(bool)> onSystemAnswer, bool showDialog);
    void openSystemPreferences(Type type);
};
