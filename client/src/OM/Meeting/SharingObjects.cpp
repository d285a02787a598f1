/*
 * Publishes three parts of screen sharing to script as read-only state. A getState call walks from
 * the meeting controller to the conference, its screen-sharing controller and then the part,
 * stopping at the first null. The part's state is turned into a script value by the matching
 * converter.
 */
#include "OM/Meeting/SharingObjects.h"

#include "OM/Meeting/MeetingRecords.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/Director/DirectorController.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/ISoundSharingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace OM {

using sciter::value;

namespace {

// The conference is a plain pointer, so it is used at once and not kept. Callers hold the returned
// shared pointer while they read from it.
std::shared_ptr<::Meeting::IScreenSharingController> sharingController() {
    const auto meetings = ::Meeting::getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    return conference ? conference->getScreenSharingController() : nullptr;
}

}  // namespace

value SoundSharing::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto sharing = sharingController();
    // The sharing controller may exist without this part, so each step has its own null check and
    // either gap gives undefined.
    const auto sound = sharing ? sharing->getSoundSharingController() : nullptr;
    return sound ? soundSharingStateValue(sound->getState()) : value();
}

som_passport_t* SoundSharing::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    // Each of the three classes has its own static passport, created on first use. getState is the
    // sole entry, so script can't change anything through these objects.
    static sciter::om::passport_def def("SoundSharing", {sciter::om::method<&SoundSharing::getState>("getState")}, {});
    return def.get();
}

value ShareWindows::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto sharing = sharingController();
    const auto windows = sharing ? sharing->getShareWindowsController() : nullptr;
    return windows ? shareWindowsStateValue(windows->getState()) : value();
}

som_passport_t* ShareWindows::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    static sciter::om::passport_def def("ShareWindows", {sciter::om::method<&ShareWindows::getState>("getState")}, {});
    return def.get();
}

value Director::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto sharing = sharingController();
    // Remote control hangs off screen sharing here, so without a sharing controller the director
    // state is undefined too.
    const auto director = sharing ? sharing->getDirectorController() : nullptr;
    return director ? directorStateValue(director->getState()) : value();
}

som_passport_t* Director::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    static sciter::om::passport_def def("Director", {sciter::om::method<&Director::getState>("getState")}, {});
    return def.get();
}

}  // namespace OM
