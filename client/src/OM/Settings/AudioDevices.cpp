/*
 * Lets pages drive the audio devices and the connection check through two thin script objects.
 * Calls go straight to the controller and nothing is cached here: getState fetches the
 * controller's state and turns it into a new script map each time, so a page must call again to
 * see a change. The setters return nothing to script. Both objects use their controller without a
 * null test, so it must exist when they are made; ScriptOM creates them only once it has one.
 */
#include "OM/Settings/AudioDevices.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <string_view>
#include <vector>

namespace OM {

using sciter::value;

namespace {

// An empty list stays undefined.
value listValue(const std::vector<std::string>& items) {
    // The first set_item with an index turns the undefined value into an array. With no devices
    // that never happens, so a page has to expect undefined before it loops over a list.
    value v;
    for (size_t i = 0; i < items.size(); ++i) v.set_item(i, value(items[i]));
    return v;
}

// Script integers are signed, hence the cast from the controller's unsigned volumes and levels.
value volumeValue(uint32_t v) { return value(static_cast<int>(v)); }

// Turns a state number into the word the page compares with. The number is the index into the
// table, so the order of the words must match the controller's numbering: 2 gives "fail", and a
// number outside 0 to 3, such as 7, gives "pending".
value testStateValue(int state) {
    static constexpr std::array<std::string_view, 4> kStates{"pending", "in_progress", "fail", "success"};
    if (state < 0 || state > 3) state = 0;
    return value(std::string(kStates[size_t(state)]));
}

// Works as testStateValue does, with the first name as the fallback: 3 gives "available_bandwidth"
// and 4 gives "online_configuration".
value testNameValue(int name) {
    static constexpr std::array<std::string_view, 4> kNames{"online_configuration", "web_services", "media_server",
                                                            "available_bandwidth"};
    if (name < 0 || name > 3) name = 0;
    return value(std::string(kNames[size_t(name)]));
}

}  // namespace

// The map starts as an undefined value and becomes a map with the first named item. The keys
// repeat the field names and are what pages read, so renaming a field in the state must leave its
// key alone.
value audioDevicesStateValue(const Audio::IAudioDevicesController::State& s) {
    value m;
    m.set_item("playoutDevicesList", listValue(s.playoutDevicesList));
    m.set_item("currentPlayoutDevice", value(s.currentPlayoutDevice));
    m.set_item("playoutDeviceVolume", volumeValue(s.playoutDeviceVolume));
    m.set_item("playoutDeviceVolumeSettable", value(s.playoutDeviceVolumeSettable));
    m.set_item("playoutDeviceLevel", volumeValue(s.playoutDeviceLevel));
    m.set_item("playoutDeviceCheckInProgress", value(s.playoutDeviceCheckInProgress));
    m.set_item("recordDevicesList", listValue(s.recordDevicesList));
    m.set_item("currentRecordDevice", value(s.currentRecordDevice));
    m.set_item("recordDeviceVolume", volumeValue(s.recordDeviceVolume));
    m.set_item("recordDeviceVolumeSettable", value(s.recordDeviceVolumeSettable));
    m.set_item("recordDeviceLevel", volumeValue(s.recordDeviceLevel));
    m.set_item("recordDeviceCheckInProgress", value(s.recordDeviceCheckInProgress));
    m.set_item("permissionsGranted", value(s.permissionsGranted));
    m.set_item("pttEnabled", value(s.pttEnabled));
    m.set_item("autoAdjustLevel", value(s.autoAdjustLevel));
    return m;
}

// The four tests become words, while latency and the two speeds are passed on as the state holds
// them, with no conversion or rounding.
value checkConnectionStateValue(const ::CheckConnection::State& s) {
    value m;
    m.set_item("onlineConfiguration", testStateValue(s.onlineConfiguration));
    m.set_item("webServices", testStateValue(s.webServices));
    m.set_item("mediaServer", testStateValue(s.mediaServer));
    m.set_item("availableBandwidth", testStateValue(s.availableBandwidth));
    // The report is set whatever the tests gave, and failedTest holds one of the four names even
    // then. The name alone therefore does not show that a test failed; the four test states do.
    value report;
    report.set_item("failedTest", testNameValue(s.report.failedTest));
    report.set_item("message", value(s.report.message));
    m.set_item("report", report);
    m.set_item("latency", value(s.latency));
    m.set_item("uploadSpeed", value(s.uploadSpeed));
    m.set_item("downloadSpeed", value(s.downloadSpeed));
    return m;
}

// Takes over the caller's share of the controller, which then lives at least as long as this
// object.
AudioDevices::AudioDevices(std::shared_ptr<Audio::IAudioDevicesController> controller)
    : m_controller(std::move(controller)) {}

value AudioDevices::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return audioDevicesStateValue(m_controller->getState());
}
void AudioDevices::enableAuxEvents(bool enable) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->enableAuxEvents(enable);
}
void AudioDevices::setPlayoutDevice(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->setPlayoutDevice(name);
}
void AudioDevices::setPlayoutDeviceVolume(int volume) {
    CVN_DCHECK_MAIN_THREAD();
    // The controller takes volumes unsigned while script passes an int, so the conversion is made
    // here, the counterpart of volumeValue.
    m_controller->setPlayoutDeviceVolume(static_cast<uint32_t>(volume));
}
void AudioDevices::checkPlayoutDevice() {
    CVN_DCHECK_MAIN_THREAD();
    // The flag is fixed to true and script has no argument for it, so a page cannot pass false
    // through this object. The state carries playoutDeviceCheckInProgress for following the check.
    m_controller->checkPlayoutDevice(true);
}
void AudioDevices::setRecordDevice(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->setRecordDevice(name);
}
void AudioDevices::setAutoAdjustLevel(bool enable) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->setAutoAdjustLevel(enable);
}
void AudioDevices::setRecordDeviceVolume(int volume) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->setRecordDeviceVolume(static_cast<uint32_t>(volume));
}
void AudioDevices::enablePtt(bool enable) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->enablePtt(enable);
}
void AudioDevices::checkRecordDevice() {
    CVN_DCHECK_MAIN_THREAD();
    // Fixed to true as for the playout device; the matching state item is
    // recordDeviceCheckInProgress.
    m_controller->checkRecordDevice(true);
}
void AudioDevices::openSystemPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->openSystemPreferences();
}
void AudioDevices::setKrispEnabled(bool enable) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->setKrispEnabled(enable);
}
// This flag is not among the items of getState, so a page has to ask for it separately.
bool AudioDevices::getKrispEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller->getKrispEnabled();
}

som_passport_t* AudioDevices::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // One static table serves all instances and is built on the first call. The property list is
    // empty: even the state is reached by a method call, which makes it plain to a page that each
    // access does work.
    static sciter::om::passport_def def("AudioDevices",
                                        {
                                            method<&AudioDevices::getState>("getState"),
                                            method<&AudioDevices::enableAuxEvents>("enableAuxEvents"),
                                            method<&AudioDevices::setPlayoutDevice>("setPlayoutDevice"),
                                            method<&AudioDevices::setPlayoutDeviceVolume>("setPlayoutDeviceVolume"),
                                            method<&AudioDevices::checkPlayoutDevice>("checkPlayoutDevice"),
                                            method<&AudioDevices::setRecordDevice>("setRecordDevice"),
                                            method<&AudioDevices::setAutoAdjustLevel>("setAutoAdjustLevel"),
                                            method<&AudioDevices::setRecordDeviceVolume>("setRecordDeviceVolume"),
                                            method<&AudioDevices::enablePtt>("enablePtt"),
                                            method<&AudioDevices::checkRecordDevice>("checkRecordDevice"),
                                            method<&AudioDevices::openSystemPreferences>("openSystemPreferences"),
                                            method<&AudioDevices::setKrispEnabled>("setKrispEnabled"),
                                            method<&AudioDevices::getKrispEnabled>("getKrispEnabled"),
                                        },
                                        {});
    return def.get();
}

// The leading :: is needed because inside OM the name CheckConnection means this class and would
// hide the namespace of the controller.
CheckConnection::CheckConnection(std::shared_ptr<::CheckConnection::ICheckConnectionController> controller)
    : m_controller(std::move(controller)) {}

// Returns no result; a page follows the progress and the outcome through getState.
void CheckConnection::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->start();
}
void CheckConnection::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->stop();
}
value CheckConnection::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return checkConnectionStateValue(m_controller->getState());
}

som_passport_t* CheckConnection::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // Again methods only, with getState as the one way for script to read results.
    static sciter::om::passport_def def("CheckConnection",
                                        {
                                            method<&CheckConnection::start>("start"),
                                            method<&CheckConnection::stop>("stop"),
                                            method<&CheckConnection::getState>("getState"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
