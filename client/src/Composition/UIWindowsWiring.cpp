#include "Composition/UIWindowsWiring.h"

#include "Composition/Composition.h"
#include "UI/UIHost.h"
#include "UIWindows/Behaviours/WindowBehaviours.h"
#include "UIWindows/UIWindowsController.h"

#include "cvn_platform_windows/WindowState.h"

#include <utility>

namespace Controllers {

void wireUIWindows(Application::WiringContext& context) {
    context.env.createWindows = [] { return std::make_shared<UIWindowsController>([] { return getUIHost().get(); }); };
    // The pages' window behaviours report to the controller set's registry, each window under the id its page
    // declares and with its view as the kit has them.
    sciter::WindowBehaviourServices behaviours;
    behaviours.windowId = sciter::kitWindowId;
    behaviours.view = sciter::kitView;
    behaviours.windows = [] { return getUIWindowsController(); };
    behaviours.windowOf = cvn::windows::windowOf;
    sciter::setWindowBehaviourServices(std::move(behaviours));
    sciter::registerWindowBehaviours();
}

void resetUIWindowsWiring() { sciter::setWindowBehaviourServices({}); }

}  // namespace Controllers
