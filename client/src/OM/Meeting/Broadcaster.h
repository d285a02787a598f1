#pragma once

#include "cvn_platform_uikit/Om.h"

#include <string>

namespace OM {

// `meeting.broadcaster`: the stored files played into a meeting, their uploads and notifications, and the player.
// It keeps nothing of a meeting: every call looks up the broadcaster controller, and without one a method does
// nothing and a reading gives its empty answer. The files' passwords and the storage page's address are handed on,
// never logged. Main thread only.
class Broadcaster : public sciter::om::asset<Broadcaster> {
public:
    sciter::value getState();
    void resetUploadingError();
    void closeNotification(std::string id);
    void cancelUpload(std::string path);
    void loadResources(sciter::value request);
    sciter::value resourceByID(std::string id);
    void uploadFile(sciter::value request);
    void deleteFile(sciter::value request);
    void updateFile(sciter::value request);
    void start(sciter::value resource);
    void stop();
    void seek(sciter::value request);
    void play();
    void pause();
    void buyMoreStorageSpace();

    sciter::value files();
    sciter::value recordings();
    bool isUploading();
    sciter::value broadcastingResource();
    unsigned broadcastingProgress();
    unsigned broadcastingDuration();
    sciter::value broadcastingState();
    sciter::value broadcasterStorageDescription();
    sciter::value notifications();

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
