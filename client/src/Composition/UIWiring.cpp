#include "Composition/UIWiring.h"

#include "Composition/Composition.h"
#include "OM/ScriptOM.h"
#include "UI/Requests/SciterHTTPRequest.h"
#include "UI/SciterUIHost.h"

#include <string>

namespace Controllers {

void wireUI(Application::WiringContext& context) {
    auto& env = context.env;
    env.createUIHost = [] {
        return std::make_shared<SciterUIHost>([] {
            auto* root = new ScriptOM();
            return Controllers::SciterUIHost::RootObject{root, [root] { root->onMeetingEnded(); }};
        });
    };
    env.setUIProxy = [](const std::string& address) { SciterHTTPRequest::setGlobalProxy(address); };
}

}  // namespace Controllers
