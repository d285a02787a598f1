/*
 * Two Sciter assets give page script access to the audio devices controller and to the connection
 * check controller. Each asset shares ownership of its controller through a shared_ptr, so the
 * controller lives at least as long as the asset. The free functions at the end turn a
 * controller's state struct into a script value and need no asset to be called.
 */
#pragma once

#include "AudioDevices/IAudioDevicesController.h"
#include "CheckConnection/ICheckConnectionController.h"

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace OM {

// The audio devices as the pages see them: ScriptOM's `audioDevices`. Main thread only.
class AudioDevices : public sciter::om::asset<AudioDevices> {
public:
    explicit AudioDevices(std::shared_ptr<Audio::IAudioDevicesController> controller);

    sciter::value getState();
    void enableAuxEvents(bool enable);
    void setPlayoutDevice(std::string name);
    void setPlayoutDeviceVolume(int volume);
    void checkPlayoutDevice();
    void setRecordDevice(std::string name);
    void setAutoAdjustLevel(bool enable);
    void setRecordDeviceVolume(int volume);
    void enablePtt(bool enable);
    void checkRecordDevice();
    void openSystemPreferences();
    void setKrispEnabled(bool enable);
    bool getKrispEnabled();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<Audio::IAudioDevicesController> m_controller;
};

// The connection check as the pages see it: ScriptOM's `checkConnection`. Main thread only.
class CheckConnection : public sciter::om::asset<CheckConnection> {
public:
    // The leading :: is required: inside OM the plain name CheckConnection means this class, not
    // the namespace that holds the controller.
    explicit CheckConnection(std::shared_ptr<::CheckConnection::ICheckConnectionController> controller);

    void start();
    void stop();
    sciter::value getState();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::CheckConnection::ICheckConnectionController> m_controller;
};

sciter::value audioDevicesStateValue(const Audio::IAudioDevicesController::State& state);
sciter::value checkConnectionStateValue(const ::CheckConnection::State& state);

}  // namespace OM
