/*
 * Passes what the pages' scripts ask of the lobby and of dial-out to the controllers behind them,
 * after a main-thread check. Lobby forwards its calls unconditionally, so it relies on holding a
 * live controller. Dialout first asks current() whether the meeting controller still hands out the
 * same dial-out controller, and only then forwards. Each class publishes its script names through
 * a passport, so a method becomes callable from a page only once it is listed there.
 */
#include "OM/Meeting/Lobby.h"

#include "Meeting/Dialout/DialoutStateFields.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

// The controller must not be null, because no method here tests it; Meeting::lobby() returns
// undefined instead of building a Lobby without one.
Lobby::Lobby(std::shared_ptr<::Meeting::ILobbyController> controller) : ControllerAdaptor(std::move(controller)) {}

value Lobby::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // The lobby controller builds the script value itself, whereas Dialout::getState() goes
    // through the adaptor's conversion.
    return controller()->scriptState();
}

void Lobby::setDialNumber(unsigned int id) {
    CVN_DCHECK_MAIN_THREAD();
    // The id goes on unchanged, with no range check at this layer.
    controller()->setDialNumber(id);
}

void Lobby::continueWithVoIP() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->continueWithVoIP();
}

void Lobby::continueWithDialIn() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->continueWithDialIn();
}

void Lobby::requestClose() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->requestClose();
}

void Lobby::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->cancel();
}

void Lobby::openPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->openPreferences();
}

void Lobby::back() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->back();
}

void Lobby::chooseAudioOption() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->chooseAudioOption();
}

void Lobby::selectAudioOption(std::string option) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->selectAudioOption(option);
}

void Lobby::toggleCapture() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->toggleCapture();
}

void Lobby::copyNumberToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->copyNumberToClipboard();
}

som_passport_t* Lobby::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // Function-local static: built on the first request and shared by all Lobby objects, so it may
    // hold nothing about a single instance. The strings are the names scripts call; renaming one
    // breaks the pages even though the C++ still compiles.
    static sciter::om::passport_def def("Lobby",
                                        {
                                            method<&Lobby::getState>("getState"),
                                            method<&Lobby::setDialNumber>("setDialNumber"),
                                            method<&Lobby::continueWithVoIP>("continueWithVoIP"),
                                            method<&Lobby::continueWithDialIn>("continueWithDialIn"),
                                            method<&Lobby::requestClose>("requestClose"),
                                            method<&Lobby::cancel>("cancel"),
                                            method<&Lobby::openPreferences>("openPreferences"),
                                            method<&Lobby::back>("back"),
                                            method<&Lobby::chooseAudioOption>("chooseAudioOption"),
                                            method<&Lobby::selectAudioOption>("selectAudioOption"),
                                            method<&Lobby::toggleCapture>("toggleCapture"),
                                            method<&Lobby::copyNumberToClipboard>("copyNumberToClipboard"),
                                        },
                                        {});
    return def.get();
}

Dialout::Dialout(std::shared_ptr<::Meeting::IDialoutController> controller,
                 std::shared_ptr<::Meeting::IMeetingController> meetings)
    : ControllerAdaptor(std::move(controller)), m_meetings(std::move(meetings)) {}

// Compares identity, not content: the next meeting's dial-out controller is a different object, so
// a Dialout left over from the previous meeting answers false. A null meeting controller also
// gives false.
bool Dialout::current() const { return m_meetings && m_meetings->getDialoutController() == controller(); }

value Dialout::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // Undefined tells a page that this object's meeting is over, before the adaptor reads any
    // state.
    if (!current()) return value();
    return ControllerAdaptor::getState();
}

bool Dialout::dialout(bool invite, std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    // The short circuit matters: once current() is false the controller is not called, so no
    // number is dialled. False therefore means either a stale object or a refusal by the
    // controller.
    return current() && controller()->dialout(invite, number);
}

bool Dialout::isValidNumber(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    return current() && controller()->isValidNumber(number);
}

som_passport_t* Dialout::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("Dialout",
                                        {
                                            method<&Dialout::getState>("getState"),
                                            method<&Dialout::dialout>("dialout"),
                                            method<&Dialout::isValidNumber>("isValidNumber"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
