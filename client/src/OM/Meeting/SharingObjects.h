#pragma once

#include "cvn_platform_uikit/Om.h"

// The read-only children of `meeting.screenSharing` that publish the sound-sharing, share-window and remote-control
// states. None keeps its controller: each getState looks up the current conference's and answers undefined outside
// a conference, so one object serves every meeting. Main thread only.
namespace OM {

// `meeting.screenSharing.soundSharing`.
class SoundSharing : public sciter::om::asset<SoundSharing> {
public:
    sciter::value getState();
    som_passport_t* asset_get_passport() const override;
};

// `meeting.screenSharing.shareWindows`.
class ShareWindows : public sciter::om::asset<ShareWindows> {
public:
    sciter::value getState();
    som_passport_t* asset_get_passport() const override;
};

// `meeting.screenSharing.director`.
class Director : public sciter::om::asset<Director> {
public:
    sciter::value getState();
    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
