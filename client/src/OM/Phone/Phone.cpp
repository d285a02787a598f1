/*
 * Gives scripts the phone: its state and actions, the incoming and current call, and the phone
 * screen. The three classes share one PhoneSource, a set of optional hooks looked up again at each
 * use, so a missing source, hook or controller leads to false, undefined or no action. Phone
 * creates the call objects and passes them the source; they read call details from their view but
 * act through the phone controller, the soft phone call or a hook. Methods exposed to scripts
 * check that they run on the main thread, and a passport per class lists the names scripts can
 * use.
 */
#include "OM/Phone/Phone.h"

#include "Meeting/Calls/IPhoneCallControls.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "OM/Phone/PhoneScreen.h"
#include "Phone/IPhoneController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

// The source may be null, so it is tested wherever it is used. It is shared with the call objects
// made here, which keeps it alive if they outlive this one.
Phone::Phone(std::shared_ptr<const PhoneSource> source) : m_source(std::move(source)) {}

Phone::~Phone() = default;

// Turns 1 into "meeting" and 2 into "call"; another number, such as 0, reads as undefined.
// IncomingCall::options() uses it too.
value Phone::callContextValue(uint32_t context) {
    switch (context) {
        case 1:
            return value("meeting");
        case 2:
            return value("call");
        default:
            return value();
    }
}

::Phone::IPhoneController* Phone::controller() const {
    // Null if the source, its hook or the phone itself is missing. The pointer is not owned, and
    // callers fetch it anew for each call instead of keeping it.
    return m_source && m_source->phone ? m_source->phone() : nullptr;
}

// Returns a map in any case: without a phone it holds the values of a default State, so a page can
// read the same keys before a phone exists.
value Phone::getState() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = controller();
    // A copy: the record may change under the scripts' next call.
    const ::Phone::IPhoneController::State s = phone ? phone->getState() : ::Phone::IPhoneController::State();
    // Optional: empty without a phone, and also when the phone has no last call to report.
    const auto last = phone ? phone->lastCallInfo() : std::nullopt;
    value m = value::make_map();
    m.set_item("phoneEnabled", value(s.phoneEnabled));
    m.set_item("ready", value(s.ready));
    m.set_item("connecting", value(s.connecting));
    // Levels are single digits; the script integer is 32-bit signed.
    m.set_item("level", value(int(s.level)));
    m.set_item("number", value(s.number));
    m.set_item("peerNumber", value(s.peerNumber));
    m.set_item("peerName", value(s.peerName));
    m.set_item("rate", value(s.rate));
    m.set_item("canStartCall", value(s.canStartCall));
    m.set_item("audioEnabled", value(s.audioEnabled));
    m.set_item("smsEnabled", value(s.smsEnabled));
    m.set_item("contactsEnabled", value(s.contactsEnabled));
    m.set_item("freePlusEnabled", value(s.freePlusEnabled));
    m.set_item("progress", value(s.progress));
    m.set_item("incomingCall", value(s.incomingCall));
    m.set_item("currentCall", value(s.currentCall));
    m.set_item("outgoingCall", value(s.outgoingCall));
    m.set_item("postCallDialogEnabled", value(s.postCallDialogEnabled));
    // The lastCall key is left out when there is none, so a script finds it undefined and not an
    // empty map.
    if (last) {
        value l = value::make_map();
        l.set_item("primaryName", value(last->primaryName));
        l.set_item("secondaryName", value(last->secondaryName));
        l.set_item("duration", value(last->duration));
        l.set_item("number", value(last->number));
        l.set_item("blocked", value(last->blocked));
        l.set_item("reason", value(last->reason));
        m.set_item("lastCall", l);
    }
    // Unlike lastCall, this nested map is present in each result.
    value v = value::make_map();
    v.set_item("initiated", value(s.verification.initiated));
    v.set_item("disabled", value(s.verification.disabled));
    v.set_item("timeout", value(int(s.verification.timeout)));
    m.set_item("verification", v);
    return m;
}

// True means that a controller took the request, not that a call was placed. False means there was
// no phone to ask.
bool Phone::startCall(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = controller();
    if (!phone) return false;
    // The controller checks for updates before it places the call; its outcome reaches the pages as events.
    phone->startCall(number);
    return true;
}

bool Phone::dropCall() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = controller();
    // False both when there is no phone and when the phone reports that it dropped nothing.
    return phone && phone->dropCall();
}

void Phone::playDialPadKeySound(std::string key) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* phone = controller()) phone->playDialPadKeySound(key);
}

// Copies the given number, or the number in the phone's state when the argument is empty. With
// "123" the phone is not asked at all, so that works without a controller. If the state's number
// is empty too, an empty text goes to the clipboard hook.
void Phone::copyPhoneNumber(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    // Checked first, as there is no point in looking up a number with nowhere to put it.
    if (!m_source || !m_source->copyToClipboard) return;
    if (number.empty()) {
        auto* phone = controller();
        if (!phone) return;
        number = phone->getState().number;
    }
    m_source->copyToClipboard(number);
}

void Phone::upgradePhone() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* phone = controller()) phone->upgradePhone();
}

void Phone::setPostCallPopupState(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* phone = controller()) phone->setPostCallPopupState(shown);
}

void Phone::sendValidationEmail(bool again) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* phone = controller()) phone->sendValidationEmail(again);
}

// No phone reads the same as an unverified one.
bool Phone::isPhoneVerified() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = controller();
    return phone && phone->isPhoneVerified();
}

// Each read builds a new object, so two reads during one call give two objects. Undefined means no
// call is coming in.
value Phone::incomingCall() {
    CVN_DCHECK_MAIN_THREAD();
    auto call = m_source && m_source->incomingCall ? m_source->incomingCall() : nullptr;
    // IncomingCall uses its view without a null test, so an empty one must not get past this
    // point.
    if (!call) return value();
    return value::wrap_asset(new IncomingCall(std::move(call), m_source));
}

// Works like incomingCall() with the other hook; the null test here is likewise what CurrentCall
// relies on.
value Phone::currentCall() {
    CVN_DCHECK_MAIN_THREAD();
    auto call = m_source && m_source->currentCall ? m_source->currentCall() : nullptr;
    if (!call) return value();
    return value::wrap_asset(new CurrentCall(std::move(call), m_source));
}

// Always gives an object, even without a source; the screen and its actions are then passed as
// null.
value Phone::screen() {
    CVN_DCHECK_MAIN_THREAD();
    return value::wrap_asset(
        new PhoneScreen(m_source ? m_source->screen : nullptr, m_source ? m_source->actions : nullptr));
}

som_passport_t* Phone::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and shared by all Phone objects, since it describes the class and
    // holds no state of an instance. Entries in the second list are read as properties, without
    // call brackets, and run their getter at each read.
    static sciter::om::passport_def def("Phone",
                                        {
                                            method<&Phone::getState>("getState"),
                                            method<&Phone::startCall>("startCall"),
                                            method<&Phone::dropCall>("dropCall"),
                                            method<&Phone::playDialPadKeySound>("playDialPadKeySound"),
                                            method<&Phone::copyPhoneNumber>("copyPhoneNumber"),
                                            method<&Phone::upgradePhone>("upgradePhone"),
                                            method<&Phone::setPostCallPopupState>("setPostCallPopupState"),
                                            method<&Phone::sendValidationEmail>("sendValidationEmail"),
                                            method<&Phone::isPhoneVerified>("isPhoneVerified"),
                                        },
                                        {
                                            ro_property<&Phone::incomingCall>("incomingCall"),
                                            ro_property<&Phone::currentCall>("currentCall"),
                                            ro_property<&Phone::screen>("screen"),
                                        });
    return def.get();
}

// The call must not be null, because the getters below use it directly. The source may be.
IncomingCall::IncomingCall(std::shared_ptr<PhoneIncomingCallView> call, std::shared_ptr<const PhoneSource> source)
    : m_call(std::move(call)), m_source(std::move(source)) {}

IncomingCall::~IncomingCall() = default;

// Goes through the phone and not through m_call, so the phone decides which call is accepted. The
// type is passed on unchanged, and the result is false without a phone.
bool IncomingCall::accept(int type) {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone && phone->acceptIncomingCall(type);
}

// Like accept(), this acts on the phone's incoming call and does not name the one held here.
bool IncomingCall::decline() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone && phone->declineIncomingCall();
}

bool IncomingCall::isSilent() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->isSilent();
}

bool IncomingCall::isBlocked() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->isBlocked();
}

// The context is turned into a word while acceptType stays a number: a call with context 2 reads
// as "call".
value IncomingCall::options() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("context", Phone::callContextValue(m_call->context()));
    m.set_item("acceptType", value(int(m_call->acceptType())));
    return m;
}

value IncomingCall::names() {
    CVN_DCHECK_MAIN_THREAD();
    // The pair is a local one, so its texts can be moved into the script values.
    auto [first, second] = m_call->names();
    value m = value::make_map();
    m.set_item("first", value(std::move(first)));
    m.set_item("second", value(std::move(second)));
    return m;
}

som_passport_t* IncomingCall::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // One definition serves all incoming calls, and being static it stays valid after any one of
    // them is gone.
    static sciter::om::passport_def def("IncomingCall",
                                        {
                                            method<&IncomingCall::accept>("accept"),
                                            method<&IncomingCall::decline>("decline"),
                                        },
                                        {
                                            ro_property<&IncomingCall::isSilent>("isSilent"),
                                            ro_property<&IncomingCall::isBlocked>("isBlocked"),
                                            ro_property<&IncomingCall::options>("options"),
                                            ro_property<&IncomingCall::names>("names"),
                                        });
    return def.get();
}

// As with IncomingCall, the view must be non-null while the source is optional.
CurrentCall::CurrentCall(std::shared_ptr<PhoneCurrentCallView> call, std::shared_ptr<const PhoneSource> source)
    : m_call(std::move(call)), m_source(std::move(source)) {}

CurrentCall::~CurrentCall() = default;

::Meeting::ISoftPhoneCall* CurrentCall::softPhoneMeeting() const {
    // The meeting behind the call, or null if the source, the hook or the meeting is missing.
    // Mute, hold and recording go through it, both to switch and to read.
    return m_source && m_source->softPhoneCall ? m_source->softPhoneCall() : nullptr;
}

void CurrentCall::toggleMute() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    // Two things can be missing, the meeting and its mute controller; in either case the click
    // does nothing. The hold and recording toggles follow the same pattern.
    if (const auto mute = meeting ? meeting->getMuteController() : nullptr) mute->toggleMute();
}

void CurrentCall::toggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    if (const auto hold = meeting ? meeting->getHoldController() : nullptr) hold->toggleHold();
}

void CurrentCall::toggleRecording() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    if (const auto recording = meeting ? meeting->getRecordingController() : nullptr) recording->toggleRecording();
}

// Asks the phone, not the soft phone meeting, to upgrade the call, so it needs no meeting to exist
// yet.
void CurrentCall::meet() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr) phone->upgradeCurrentCall();
}

// The digits go to the hook as given, with no check of their content here.
void CurrentCall::sendDTMFCommand(std::string digits) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->sendDTMFCommand) m_source->sendDTMFCommand(digits);
}

// Asks the view at each read, so a page has to read again to see the time move on.
std::string CurrentCall::duration() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->duration();
}

bool CurrentCall::isStarted() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->isStarted();
}

bool CurrentCall::isIncoming() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->isIncoming();
}

bool CurrentCall::isOutgoing() {
    CVN_DCHECK_MAIN_THREAD();
    return m_call->isOutgoing();
}

// Undefined when there is no meeting or no mute controller, which a page can tell apart from a map
// whose muted is false.
value CurrentCall::muteState() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    const auto mute = meeting ? meeting->getMuteController() : nullptr;
    if (!mute) return value();
    // A reference is enough here, as the flags are copied into the map before the method returns.
    const auto& s = mute->getState();
    value m = value::make_map();
    m.set_item("muted", value(s.muted));
    m.set_item("progress", value(s.progress));
    m.set_item("enabled", value(s.enabled));
    m.set_item("audioEnabled", value(s.audioEnabled));
    m.set_item("hasAudio", value(s.hasAudio));
    return m;
}

// Undefined without a hold controller. heldByOther is a flag of its own, so a page must read it
// beside hold.
value CurrentCall::holdState() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    const auto hold = meeting ? meeting->getHoldController() : nullptr;
    if (!hold) return value();
    const auto& s = hold->getState();
    value m = value::make_map();
    m.set_item("hold", value(s.hold));
    m.set_item("progress", value(s.progress));
    m.set_item("heldByOther", value(s.heldByOther));
    return m;
}

value CurrentCall::recordingState() {
    CVN_DCHECK_MAIN_THREAD();
    auto* meeting = softPhoneMeeting();
    const auto recording = meeting ? meeting->getRecordingController() : nullptr;
    // Without a recording controller the page gets undefined and not a map saying that recording
    // is off.
    if (!recording) return value();
    const auto& s = recording->getState();
    // The record names "enabled" first; the pages read it last.
    value m = value::make_map();
    m.set_item("on", value(s.on));
    m.set_item("progress", value(s.progress));
    m.set_item("enabled", value(s.enabled));
    return m;
}

som_passport_t* CurrentCall::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // The states are properties and the toggles are methods, so a script switches with a call and
    // then reads the matching state again.
    static sciter::om::passport_def def("CurrentCall",
                                        {
                                            method<&CurrentCall::toggleMute>("toggleMute"),
                                            method<&CurrentCall::toggleHold>("toggleHold"),
                                            method<&CurrentCall::toggleRecording>("toggleRecording"),
                                            method<&CurrentCall::meet>("meet"),
                                            method<&CurrentCall::sendDTMFCommand>("sendDTMFCommand"),
                                        },
                                        {
                                            ro_property<&CurrentCall::duration>("duration"),
                                            ro_property<&CurrentCall::isStarted>("isStarted"),
                                            ro_property<&CurrentCall::isIncoming>("isIncoming"),
                                            ro_property<&CurrentCall::isOutgoing>("isOutgoing"),
                                            ro_property<&CurrentCall::muteState>("muteState"),
                                            ro_property<&CurrentCall::holdState>("holdState"),
                                            ro_property<&CurrentCall::recordingState>("recordingState"),
                                        });
    return def.get();
}

}  // namespace OM
