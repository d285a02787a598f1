// Arbitrary subscription answers, read by the client's own reader, and arbitrary panel keys, options, codes,
// resource names and chat-policy texts into the settings controller during a meeting, and into every property and
// method of the settings panels: no crash, no exception (no panel answers an error), and the security state keeps
// its documented shape.
#include "Application/IApplication.h"
#include "Desktop/ShortcutsController.h"
#include "I18n/II18nController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "OM/Settings/Settings.h"
#include "Preferences/Record/Preferences.h"
#include "Settings/SettingsController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Data/WebDataFields.h"

#include "ServiceReply.h"
#include "SignedInAccount.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Controllers {
class UIHost;
std::shared_ptr<UIHost> getUIHost() { return nullptr; }
}  // namespace Controllers
namespace I18n {
std::shared_ptr<II18nController> getI18nController() { return nullptr; }
}  // namespace I18n
namespace Shortcuts {
std::shared_ptr<ShortcutsController> getShortcuts() { return nullptr; }
}  // namespace Shortcuts
// The updates panel asks for the program's version: this target has no application object.
namespace Application {
IApplication& application() { throw std::runtime_error("no application object in this fuzz target"); }
}  // namespace Application

namespace {

class Conference final : public Meeting::IConference {
public:
    int getType() override { return TypeConference; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return nullptr; }
    void setAttribute(const std::string& name, const std::string& value) override {
        if (name.empty() || value.empty()) std::abort();
        ++set;
    }
    rz::meeting::Attribute getAttribute(rz::types::ConferenceAttributeType type) override {
        return rz::meeting::Attribute(type, policyText);
    }
    std::string policyText;
    size_t set = 0;
};

class Meetings final : public Meeting::IMeetingController {
public:
    Meeting::MeetingState getMeetingState() override { return Meeting::InMeeting; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return &conference; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    Conference conference;
};

// Every property of the panel, then every method with arguments made of the texts; none may answer an error.
void exercisePanel(som_asset_t* panel, const std::vector<sciter::value>& args) {
    const som_passport_t* passport = panel->isa->asset_get_passport(panel);
    if (!passport) std::abort();
    for (size_t i = 0; i < passport->n_properties; ++i) {
        sciter::value v;
        if (!passport->properties[i].getter(panel, &v) || v.is_error_string()) std::abort();
    }
    for (size_t i = 0; i < passport->n_methods; ++i) {
        sciter::value v;
        const auto& m = passport->methods[i];
        if (!m.func(panel, static_cast<unsigned>(std::min(m.params, args.size())), args.data(), &v) ||
            v.is_error_string())
            std::abort();
    }
}

std::vector<std::string> parts(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < 6)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(6);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // subscription answer, panel key, option, code or resource name, chat policy text, choice bits
    const auto p = parts(data, size);
    auto account = std::make_shared<cvn::testing::SignedInAccount>();
    account->subscription = cvn::testing::readReply<web::Subscription>(p[0], "subscription");
    auto meetings = std::make_shared<Meetings>();
    meetings->conference.policyText = p[4];
    Settings::Services s;
    // The account's slots hold the controller: the controller holds the account weakly, as the program's does.
    s.account = [weak = std::weak_ptr<cvn::testing::SignedInAccount>(account)] { return weak.lock(); };
    s.meeting = [meetings] { return meetings; };
    auto controller = std::make_shared<Settings::SettingsController>(std::move(s));
    controller->initialize();
    const unsigned bits = p[5].empty() ? 0u : static_cast<unsigned char>(p[5][0]);

    account->subscriptionChanged();
    controller->updateAudioAttribute(p[1], p[2]);
    // The tables set at most two attributes per key.
    if (meetings->conference.set > 2) std::abort();
    controller->updateChatPolicyAttribute(bits & 1, bits & 2, bits & 4);
    controller->updateCustomizationAttribute(p[1], p[2]);
    const bool accepted = controller->updateResourcePassword(p[3]);
    if (accepted != (p[3].empty() || (p[3].size() >= 6 && p[3].size() <= 32))) std::abort();
    const bool hadScope = controller->getState().security.resource_password_scope.has_value();
    if (controller->protectResource(p[3]) && !controller->hasProtectedResource(p[3])) std::abort();
    (void)controller->unprotectResource(p[3]);
    account->resourcePasswordChanged(bits & 8 ? 1 : 0);
    account->resourcePasswordScopeChanged(0);
    if (account->subscription && !controller->getState().security.resource_password) std::abort();
    if (!hadScope && !account->subscription && controller->getState().security.resource_password_scope) std::abort();
    controller->updateResourcePasswordScope();
    account->audioAttributeChanged(0);
    account->customizationChanged(0);
    if (controller->getState().subscriptionUpdating) std::abort();
    controller->show(static_cast<Settings::SettingsController::PanelId>(bits));

    // The panels over the same controller, with the preferences record the texts also land in.
    Application::Preferences prefs;
    Settings::Services panelServices;
    panelServices.account = [weak = std::weak_ptr<cvn::testing::SignedInAccount>(account)] { return weak.lock(); };
    panelServices.meeting = [meetings] { return meetings; };
    panelServices.preferences = [&prefs]() -> Application::Preferences& { return prefs; };
    panelServices.webSiteBase = p[2];
    auto panelController = std::make_shared<Settings::SettingsController>(std::move(panelServices));
    panelController->initialize();
    account->subscriptionChanged();
    sciter::om::hasset<OM::Settings> settings(new OM::Settings(panelController));
    sciter::value values = sciter::value::make_map();
    for (const char* key : {"name", "email", "lang", "host", "port", "login", "password"})
        values.set_item(key, sciter::value(p[1 + (key[0] + key[1]) % 3]));
    if (bits & 16) values.set_item("sso_brand", sciter::value(p[2]));
    const std::vector<sciter::value> args{sciter::value(p[1]), sciter::value(p[2]), sciter::value(int(bits & 1)),
                                          sciter::value(int(bits & 2))};
    const std::vector<sciter::value> mapArgs{values, sciter::value(p[2]), sciter::value(p[3]),
                                             sciter::value(int(bits & 4))};
    for (const char* name : {"general", "profile", "audio", "meeting_settings", "security", "advanced", "messages"}) {
        const sciter::value panel = settings->panel(sciter::value(name));
        if (!panel.is_asset()) std::abort();
        exercisePanel(panel.get_asset(), args);
        exercisePanel(panel.get_asset(), mapArgs);
    }
    return 0;
}
