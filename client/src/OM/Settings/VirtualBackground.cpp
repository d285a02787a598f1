/*
 * Carries calls from page scripts to the background controller and describes that controller's
 * tiles and state as Fusion sequences, so they can be walked field by field. Each forwarding
 * method checks for the main thread before it touches the controller. Scripts reach the methods
 * through the passport at the end, which also publishes the inherited getState.
 */
#include "OM/Settings/VirtualBackground.h"

#include "Utils/Text/Util.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/fusion/include/adapt_struct.hpp>

#include <utility>

// The adaptations stand outside namespace OM because the macro specialises Boost templates and has
// to be used at global scope. The fields are visited in the order listed here.
BOOST_FUSION_ADAPT_STRUCT(Video::VirtualBackgroundController::Tile, isCustom, effect, img_url)
BOOST_FUSION_ADAPT_STRUCT(Video::VirtualBackgroundController::State, ready, tiles, selected, disabled, visible,
                          ui_started, install_progress, error, disabled_custom, not_supported)

namespace OM {

VirtualBackground::VirtualBackground(std::shared_ptr<Video::VirtualBackgroundController> controller)
    : ControllerAdaptor(std::move(controller)) {}

void VirtualBackground::selectVirtualBackground(std::string effect) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->UISelectVirtualBackground(effect);
}

void VirtualBackground::addCustomVirtualBackground(std::string path) {
    CVN_DCHECK_MAIN_THREAD();
    // The script's text goes through Path first, so the controller receives the path's own string
    // form and not the raw argument.
    controller()->UIAddCustomVirtualBackground(Path::fromString(path).string());
}

void VirtualBackground::removeCustomVirtualBackground(std::string effect) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->UIRemoveCustomVirtualBackground(effect);
}

void VirtualBackground::cancelInstall() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->UICancelInstall();
}

std::string VirtualBackground::getErrorMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->errorMessage();
}

void VirtualBackground::reinstallAddon() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->UIReinstallAddon();
}

void VirtualBackground::UIUpdateVirtualBackgroundState() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->UIUpdateVirtualBackgroundState();
}

som_passport_t* VirtualBackground::asset_get_passport() const {
    using namespace sciter::om;
    // Built on the first call and shared by all instances, so the returned pointer stays good
    // after any one object is gone. Scripts find a method by the quoted name, so renaming a string
    // here breaks the pages that call it.
    static passport_def def(
        "VirtualBackground",
        {
            method<&VirtualBackground::getState>("getState"),
            method<&VirtualBackground::selectVirtualBackground>("selectVirtualBackground"),
            method<&VirtualBackground::addCustomVirtualBackground>("addCustomVirtualBackground"),
            method<&VirtualBackground::removeCustomVirtualBackground>("removeCustomVirtualBackground"),
            method<&VirtualBackground::cancelInstall>("cancelInstall"),
            method<&VirtualBackground::getErrorMessage>("getErrorMessage"),
            method<&VirtualBackground::reinstallAddon>("reinstallAddon"),
            method<&VirtualBackground::UIUpdateVirtualBackgroundState>("UIUpdateVirtualBackgroundState"),
        },
        {});
    return def.get();
}

}  // namespace OM
