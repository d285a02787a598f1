/*
 * Puts the meeting client's audio calls behind an interface that settles for each call where it
 * runs and whether the caller waits. Changes without a result are queued. Changes with a result,
 * and some reads, go through waited with a time limit and a fallback value. The remaining reads
 * call the client directly on the caller's thread. Device requests by GUID or name travel as a
 * DeviceRequest and are matched against the device list only when the queued work runs.
 */
#include "cvn_meetingclient/rz/VoiceEngineProxy.h"

#include "DeviceChoice.h"
#include "EngineProxyWork.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/call/sync.h"

#include <tuple>
#include <utility>

namespace rz {

namespace {

// Which list a by-GUID or by-name request looks in, and how it compares.
struct DeviceRequest {
    // True looks in the recording devices, false in the playout devices.
    bool record;
    bool byName;
    // Owned copies, because the request is captured in queued work that can run after the caller's
    // strings are gone.
    std::string requested;
    // Compared in the same way as requested, so a request by name needs a fallback name and not a
    // GUID.
    std::string fallback;

    // The list is fetched when the work runs, so devices added or removed since the request are
    // taken into account. For example, {true, false, guid, fallbackGuid} fetches the recording
    // devices and compares GUIDs.
    device_choice::Choice choose(MeetingClient& client) const {
        const std::vector<vz::VoE::Device> devices =
            record ? client.availableRecordDevices() : client.availablePlayoutDevices();
        return byName ? device_choice::byName(devices, requested, fallback)
                      : device_choice::byGuid(devices, requested, fallback);
    }
};

// Resolves the request to an index and then uses the same setter as a request by index, so the
// delegate is told in both cases.
void selectDevice(MeetingClient& client, const DeviceRequest& request) {
    const device_choice::Choice choice = request.choose(client);
    if (request.record)
        client.setRecordDevice(choice.index);
    else
        client.setPlayoutDevice(choice.index);
    // Comes after the setter, so that the restart finds the new index in place. The call takes no
    // direction, so it is the same for playout and recording.
    if (choice.restart) client.restartAudioDevices();
}

// Resolves like selectDevice but only starts a check: the selected device is not set and
// choice.restart is not acted on.
void checkDevice(MeetingClient& client, const DeviceRequest& request) {
    const device_choice::Choice choice = request.choose(client);
    if (request.record)
        client.checkRecordDevice(choice.index);
    else
        client.checkPlayoutDevice(choice.index);
}

}  // namespace

// The wait limit applies to each waited call made through this proxy. A null client is accepted,
// as the direct reads test for it.
VoiceEngineProxy::VoiceEngineProxy(const boost::shared_ptr<MeetingClient>& client, boost::chrono::seconds waitLimit)
    : m_pMeetingClient(client), m_xWaitLimit(waitLimit) {
    LOGF(Log::INF, "VoiceEngineProxy::VoiceEngineProxy %p", static_cast<void*>(this));
}

VoiceEngineProxy::~VoiceEngineProxy() {
    LOGF(Log::INF, "VoiceEngineProxy::~VoiceEngineProxy %p", static_cast<void*>(this));
}

void VoiceEngineProxy::queue(std::function<void(MeetingClient&)> work) {
    // shared_from_this requires the proxy to be owned by a shared pointer already, so queue cannot
    // be used from the constructor. Work receives the client as its argument and must capture
    // everything else by value.
    detail::queueEngineWork(m_pMeetingClient, shared_from_this(), std::move(work));
}

// Callers name T explicitly, since it cannot be deduced from a lambda passed as a std::function.
// The fallback should be a value the caller can live with, as it looks like a real answer.
template <class T>
T VoiceEngineProxy::waited(std::function<T(MeetingClient&)> work, T fallback) const {
    return detail::waitEngineWork<T>(m_pMeetingClient, std::move(work), m_xWaitLimit, std::move(fallback));
}

void VoiceEngineProxy::setVoiceEngineActivated(bool activated) {
    queue([activated](MeetingClient& c) { c.setVoiceEngineActivated(activated); });
}

bool VoiceEngineProxy::getVoiceEngineActivated() const {
    return waited<bool>([](MeetingClient& c) { return c.getVoiceEngineActivated(); }, false);
}

// Read directly, so a setPlayoutVolume queued just before may not have run yet and the old volume
// can come back.
int VoiceEngineProxy::getPlayoutVolume() const { return m_pMeetingClient ? m_pMeetingClient->playoutVolume() : 0; }

void VoiceEngineProxy::setPlayoutVolume(int volume) {
    queue([volume](MeetingClient& c) { c.setPlayoutVolume(volume); });
}

int VoiceEngineProxy::getRecordVolume() const { return m_pMeetingClient ? m_pMeetingClient->recordVolume() : 0; }

void VoiceEngineProxy::setRecordVolume(int volume) {
    queue([volume](MeetingClient& c) { c.setRecordVolume(volume); });
}

// The fallback 0 equals a possible device index, so it does not show that the answer is missing.
int VoiceEngineProxy::getPlayoutDevice() const {
    return waited<int>([](MeetingClient& c) { return c.playoutDevice(); }, 0);
}

void VoiceEngineProxy::setPlayoutDevice(int index) {
    queue([index](MeetingClient& c) { c.setPlayoutDevice(index); });
}

void VoiceEngineProxy::setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    // The two flags are record and byName: false, false means playout by GUID.
    queue([request = DeviceRequest{false, false, guid, fallbackGuid}](MeetingClient& c) { selectDevice(c, request); });
}

void VoiceEngineProxy::setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
    // Playout again, but byName is true, so both strings are compared as names.
    queue([request = DeviceRequest{false, true, name, fallbackName}](MeetingClient& c) { selectDevice(c, request); });
}

int VoiceEngineProxy::getDefaultPlayoutDevice() const {
    // Without a client this is -1, which cannot be confused with device index 0.
    return m_pMeetingClient ? m_pMeetingClient->defaultPlayoutDevice() : -1;
}

int VoiceEngineProxy::getRecordDevice() const {
    return waited<int>([](MeetingClient& c) { return c.recordDevice(); }, 0);
}

void VoiceEngineProxy::setRecordDevice(int index) {
    queue([index](MeetingClient& c) { c.setRecordDevice(index); });
}

void VoiceEngineProxy::setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    // Recording by GUID: record is true and byName is false.
    queue([request = DeviceRequest{true, false, guid, fallbackGuid}](MeetingClient& c) { selectDevice(c, request); });
}

void VoiceEngineProxy::setRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
    // With both flags true, the recording devices are searched by name.
    queue([request = DeviceRequest{true, true, name, fallbackName}](MeetingClient& c) { selectDevice(c, request); });
}

int VoiceEngineProxy::getDefaultRecordDevice() const {
    return m_pMeetingClient ? m_pMeetingClient->defaultRecordDevice() : -1;
}

std::vector<vz::VoE::Device> VoiceEngineProxy::getAvailablePlayoutDevices() const {
    return m_pMeetingClient ? m_pMeetingClient->availablePlayoutDevices() : std::vector<vz::VoE::Device>();
}

std::vector<vz::VoE::Device> VoiceEngineProxy::getAvailableRecordDevices() const {
    return m_pMeetingClient ? m_pMeetingClient->availableRecordDevices() : std::vector<vz::VoE::Device>();
}

void VoiceEngineProxy::playFile(const std::string& path, int device, bool loop, float volumeScaling) {
    // The path is copied into the work, because the caller's string may be gone when it runs.
    queue([path, device, loop, volumeScaling](MeetingClient& c) { c.playFile(path, device, loop, volumeScaling); });
}

void VoiceEngineProxy::stopPlayingFile() {
    queue([](MeetingClient& c) { c.stopPlayingFile(); });
}

bool VoiceEngineProxy::playoutEnabled() const { return m_pMeetingClient && m_pMeetingClient->playoutEnabled(); }

void VoiceEngineProxy::enablePlayout(bool enable) {
    queue([enable](MeetingClient& c) { c.enablePlayout(enable); });
}

bool VoiceEngineProxy::recordingEnabled() const { return m_pMeetingClient && m_pMeetingClient->recordingEnabled(); }

void VoiceEngineProxy::enableRecording(bool enable) {
    queue([enable](MeetingClient& c) { c.enableRecording(enable); });
}

void VoiceEngineProxy::enableEchoCancellation(bool enabled, vz::VoE::VQEConfig::EcMode mode) {
    queue([enabled, mode](MeetingClient& c) { c.setEcStatus(enabled, mode); });
}

bool VoiceEngineProxy::getEchoCancellationStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode) {
    if (m_pMeetingClient) m_pMeetingClient->getEcStatus(enabled, mode);
    return true;
}

void VoiceEngineProxy::enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode) {
    queue([enabled, mode](MeetingClient& c) {
        // Logged inside the work, so the line marks when the setting is applied and not when it
        // was requested.
        LOGF(Log::INF, "enableAutomaticGainControl enabled=%d, mode=%d", int(enabled), int(mode));
        c.setAgcStatus(enabled, mode);
    });
}

void VoiceEngineProxy::enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level) {
    queue([enabled, level](MeetingClient& c) {
        LOGF(Log::INF, "enableNoiseSuppression enabled=%d, level=%d", int(enabled), int(level));
        c.setNsStatus(enabled, level);
    });
}

bool VoiceEngineProxy::isAutomaticGainControlEnabled() const {
    bool enabled = false;
    auto mode = vz::VoE::VQEConfig::AgcMode(0);
    // The status call returns the enabled flag itself, so no further test is needed, unlike for
    // noise suppression.
    return getAutomaticReceiveGainControlStatus(enabled, mode);
}

// The return value is the enabled flag and not a sign of success. If the client or its engine is
// missing, enabled keeps what the caller put in, so it has to be initialised.
bool VoiceEngineProxy::getAutomaticReceiveGainControlStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) const {
    if (m_pMeetingClient) m_pMeetingClient->getAgcStatus(enabled, mode);
    return enabled;
}

bool VoiceEngineProxy::isNoiseSuppressionEnabled() const {
    bool enabled = false;
    auto level = vz::VoE::VQEConfig::NsLevel(0);
    // Both tests are needed: the call returns true as soon as an answer has arrived, even when
    // that answer is that suppression is off.
    return getNoiseSuppressionStatus(enabled, level) && enabled;
}

bool VoiceEngineProxy::getNoiseSuppressionStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) const {
    using Status = std::tuple<bool, bool, vz::VoE::VQEConfig::NsLevel>;  // arrived, enabled, level
    // The work returns its values and does not write to the caller's references, which could be
    // gone if it ran after the wait had ended. The first element tells a real answer from the
    // fallback.
    const Status status = waited<Status>(
        [](MeetingClient& c) {
            bool on = false;
            auto ns = vz::VoE::VQEConfig::NsLevel(0);
            c.getNsStatus(on, ns);
            // Marked as arrived even when the client has no engine; on and ns then still hold
            // false and 0.
            return Status{true, on, ns};
        },
        Status{false, false, vz::VoE::VQEConfig::NsLevel(0)});
    // With the fallback {false, false, 0} the caller's enabled and level stay untouched.
    if (!std::get<0>(status)) return false;
    enabled = std::get<1>(status);
    level = std::get<2>(status);
    return true;
}

bool VoiceEngineProxy::isStarted() const { return m_pMeetingClient && m_pMeetingClient->isAudioEngineStarted(); }

// Nothing is returned here; VoIPController passes the engine's check notices on to the VoIP
// delegate.
void VoiceEngineProxy::checkPlayoutDevice(int index) {
    queue([index](MeetingClient& c) { c.checkPlayoutDevice(index); });
}

void VoiceEngineProxy::checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    // Same flags as for selecting, but handed to checkDevice, so the current device stays
    // selected.
    queue([request = DeviceRequest{false, false, guid, fallbackGuid}](MeetingClient& c) { checkDevice(c, request); });
}

void VoiceEngineProxy::checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
    queue([request = DeviceRequest{false, true, name, fallbackName}](MeetingClient& c) { checkDevice(c, request); });
}

void VoiceEngineProxy::checkRecordDevice(int index) {
    queue([index](MeetingClient& c) { c.checkRecordDevice(index); });
}

void VoiceEngineProxy::checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    queue([request = DeviceRequest{true, false, guid, fallbackGuid}](MeetingClient& c) { checkDevice(c, request); });
}

void VoiceEngineProxy::checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
    queue([request = DeviceRequest{true, true, name, fallbackName}](MeetingClient& c) { checkDevice(c, request); });
}

void VoiceEngineProxy::stopPlayoutDevicesCheck() {
    queue([](MeetingClient& c) { c.stopPlayoutDevicesCheck(); });
}

void VoiceEngineProxy::stopRecordDevicesCheck() {
    queue([](MeetingClient& c) { c.stopRecordDevicesCheck(); });
}

void VoiceEngineProxy::restartAudioDevices() {
    queue([](MeetingClient& c) { c.restartAudioDevices(); });
}

void VoiceEngineProxy::setSoundSharingDeviceName(const std::string& name) {
    // Captured by value, while the client's own method may capture by reference because it runs
    // its lambda at once.
    queue([name](MeetingClient& c) { c.setSoundSharingDeviceName(name); });
}

// Waited for, because the engine's answer is the result. False can mean that the engine refused,
// that there is no engine, or that no answer came.
bool VoiceEngineProxy::setSoundSharingEnabled(bool enabled) {
    return waited<bool>([enabled](MeetingClient& c) { return c.setSoundSharingEnabled(enabled); }, false);
}

bool VoiceEngineProxy::isSoundSharingEnabled() const {
    return m_pMeetingClient && m_pMeetingClient->isSoundSharingEnabled();
}

bool VoiceEngineProxy::setSoundSharingPaused(bool paused) {
    return waited<bool>([paused](MeetingClient& c) { return c.setSoundSharingPaused(paused); }, false);
}

bool VoiceEngineProxy::isSoundSharingPaused() const {
    return m_pMeetingClient && m_pMeetingClient->isSoundSharingPaused();
}

bool VoiceEngineProxy::setSoftMuteMode(unsigned mode) {
    return waited<bool>([mode](MeetingClient& c) { return c.setSoftMuteMode(mode); }, false);
}

unsigned VoiceEngineProxy::getSoftMuteMode() const {
    // A mode of 0 can be the engine's answer or the fallback.
    return waited<unsigned>([](MeetingClient& c) { return c.getSoftMuteMode(); }, 0u);
}

}  // namespace rz
