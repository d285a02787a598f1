/*
 * Fills the start-up's environment with functions that make, start and stop the softphone, and
 * keeps what they share in one process-wide slot. Making a phone hands the owning pointer to the
 * caller and leaves a weak one in the slot, so starting, stopping and the lookup find nothing once
 * the owner has dropped it. The order is make, start, stop; a start without a phone or a second
 * start does nothing, and a stop can be repeated.
 */
#include "Phone/PhoneWiring.h"

#include "Account/IAccount.h"
#include "Meeting/IMeetingController.h"
#include "Phone/PhoneController.h"
#include "Platform/linux/Composition.h"
#include "Preferences/PreferencesController.h"
#include "Screen/ScreenController.h"
#include "UI/UIHost.h"
#include "Update/UpdateManager.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <utility>

namespace Phone {

namespace {

struct ProgramPhone {
    // Owned by the controller set.
    std::weak_ptr<PhoneController> phone;
    // Held while the phone runs: the controller keeps only a plain pointer to its notification sink.
    std::shared_ptr<Controllers::UIHost> host;
    bool started = false;
};

ProgramPhone& programPhoneSlot() {
    static ProgramPhone slot;
    return slot;
}

void stopProgramPhone() {
    auto& slot = programPhoneSlot();
    // The phone stops before the host is released below, since until then it may still report
    // through its plain pointer.
    if (auto phone = slot.phone.lock(); phone && slot.started) phone->stop();
    // Cleared even when the phone is already gone, so that a phone made later can be started.
    slot.started = false;
    slot.host.reset();
}

}  // namespace

void wirePhone(Application::WiringContext& context) {
    auto& env = context.env;
    env.createPhone = [meeting = context.parts.meeting]() -> std::shared_ptr<IPhoneController> {
        PhoneServices services;
        services.account = [] { return Controllers::getAccount(); };
        services.prefs = []() -> Application::Preferences& { return Application::prefs(); };
        // The meeting controller is looked up at each call; with no lookup function or no
        // controller the state reads as 0.
        services.meetingState = [meeting] {
            const auto controller = meeting ? meeting() : nullptr;
            return controller ? static_cast<int>(controller->getMeetingState()) : 0;
        };
        services.showScreen = [](int screen) {
            if (auto controller = Screen::getScreen())
                controller->goToScreen(static_cast<Screen::ScreenController::ScreenId>(screen));
        };
        services.makeWebConfig = []() -> std::shared_ptr<Update::WebConfig> {
            const auto updater = Update::getUpdater();
            return updater ? updater->makeWebConfig() : nullptr;
        };
        auto phone = std::make_shared<PhoneController>(std::move(services));
        programPhoneSlot().phone = phone;
        return phone;
    };
    env.startPhone = [] {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programPhoneSlot();
        const auto phone = slot.phone.lock();
        if (!phone || slot.started) return;
        // Without a host the phone runs without notifications.
        slot.host = Controllers::getUIHost();
        // The slot takes its share of the host first, so the plain pointer passed here stays valid
        // until the stop.
        phone->start(slot.host.get());
        slot.started = true;
    };
    env.stopPhone = [] {
        CVN_DCHECK_MAIN_THREAD();
        stopProgramPhone();
    };
}

void resetPhoneWiring() {
    stopProgramPhone();
    // Assigned only after the stop, because overwriting the slot drops the host.
    programPhoneSlot() = ProgramPhone();
}

IPhoneController* programPhone() {
    CVN_DCHECK_MAIN_THREAD();
    return programPhoneSlot().phone.lock().get();
}

}  // namespace Phone
