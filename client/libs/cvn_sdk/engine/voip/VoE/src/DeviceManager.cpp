/*
 * Picks, opens and restarts the playout and recording devices of the platform's audio device
 * module, and converts its volume levels to and from a 0 to 255 scale. Two numberings meet here:
 * the kit's, where entry 0 stands for the system default and devices start at 1, and the public
 * list's, where an identified default comes first; toKitIndex and toListIndex translate between
 * them. m_playoutIndex and m_recordIndex hold kit indexes. Changing one direction can restart the
 * other, when the two begin or cease to share a guid. Without a module the lists are empty and
 * device changes are ignored.
 */
#include "cvn_voe/DeviceManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioDeviceModule.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdio>
#include <mutex>

namespace vz::VoE {

namespace {

Utils::Mutex xStaticMutex;
// Process-wide, so an ignored or pinned name affects every DeviceManager at once. An empty string
// means that none is set.
std::string sIgnoredPlayoutDeviceName GUARDED_BY(xStaticMutex);
std::string sPinnedPlayoutDeviceName GUARDED_BY(xStaticMutex);

using ADM = mediakit::AudioDeviceModule;

struct NameBuffers {
    char name[ADM::kAdmMaxDeviceNameSize] = {};
    char guid[ADM::kAdmMaxGuidSize] = {};
};

bool readName(ADM& adm, bool playout, int index, NameBuffers& out) {
    const int32_t result = playout ? adm.PlayoutDeviceName(static_cast<uint16_t>(index), out.name, out.guid)
                                   : adm.RecordingDeviceName(static_cast<uint16_t>(index), out.name, out.guid);
    // Terminated even when the call fails or fills the buffers completely, so that building a
    // std::string from them stops in bounds.
    out.name[sizeof(out.name) - 1] = '\0';
    out.guid[sizeof(out.guid) - 1] = '\0';
    return result == 0;
}

// A failed read and a nameless device look the same to callers: both give an empty string.
std::string nameAt(ADM& adm, bool playout, int index) {
    NameBuffers buffers;
    if (!readName(adm, playout, index, buffers)) return {};
    return buffers.name;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The device module's thread: a direction that stopped because its device or sound server went, and its return.
class DeviceManager::ErrorObserver final : public mediakit::AudioDeviceObserver {
public:
    void OnErrorIsReported(ErrorCode error) override {
        LOGF(Log::FLT, "Audio device error: %s stopped (device or sound server lost)",
             error == kPlayoutError ? "playout" : "recording");
    }
    // ErrorCode doubles as a direction here: kPlayoutError means playout, another value recording.
    void OnRestored(ErrorCode direction) override {
        LOGF(Log::EVT, "Audio device restored: %s runs again", direction == kPlayoutError ? "playout" : "recording");
    }
};

DeviceManager::DeviceManager() : m_errorObserver(std::make_unique<ErrorObserver>()) {
    m_adm = ADM::Create(ADM::kPlatformDefaultAudio);
    if (!m_adm) {
        LOGS(Log::FLT, "Failed to create AudioDeviceModule");
        return;
    }
    // Registered before Init, so the observer is in place while the module starts. After a failed
    // Init the module is kept, and the destructor checks Initialized() before it shuts anything
    // down.
    m_adm->RegisterEventObserver(m_errorObserver.get());
    if (m_adm->Init() != 0) LOGS(Log::FLT, "AudioDeviceModule initialization error");
}

DeviceManager::~DeviceManager() {
    // Comes before the Initialized() check because the observer is owned by this object, and the
    // module must not be left pointing at it.
    if (m_adm) m_adm->RegisterEventObserver(nullptr);
    if (!m_adm || !m_adm->Initialized()) return;
    // Both directions stop before the audio callback is taken away, and Terminate comes last.
    m_adm->StopRecording();
    m_adm->StopPlayout();
    m_adm->RegisterAudioCallback(nullptr);
    m_adm->Terminate();
}

void DeviceManager::setIgnoredPlayoutDeviceName(const std::string& name) {
    Utils::LockGuard guard(xStaticMutex);
    sIgnoredPlayoutDeviceName = name;
}

// The parenthesis is left open here, and the log formats close it, as in "%s):".
std::string DeviceManager::tag() const {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "DeviceManager(%p", static_cast<const void*>(this));
    return buffer;
}

// Entry 0 is expected to carry the default device's name inside its own, so the first device whose
// name occurs there is taken. With entry 0 "Default: USB Mic" and device 2 "USB Mic" the result is
// 2. -1 means that no default was identified.
int DeviceManager::osxlinDefaultRecordDevice() {
    if (!m_adm) return -1;
    const int n = m_adm->RecordingDevices();
    if (n <= 0) return -1;
    const std::string defaultName = nameAt(*m_adm, false, 0);
    for (int i = 1; i < n; ++i)
        if (contains(defaultName, nameAt(*m_adm, false, i))) return i;
    return -1;
}

int DeviceManager::osxlinDefaultPlayoutDevice() {
    if (!m_adm) return -1;
    const int n = m_adm->PlayoutDevices();
    if (n <= 0) return -1;
    std::string ignored;
    std::string pinned;
    {
        // Copied out under the lock, so that the module calls below run without it.
        Utils::LockGuard guard(xStaticMutex);
        ignored = sIgnoredPlayoutDeviceName;
        pinned = sPinnedPlayoutDeviceName;
    }
    if (ignored.empty() && pinned.empty()) {
        const std::string defaultName = nameAt(*m_adm, true, 0);
        for (int i = 1; i < n; ++i)
            if (contains(defaultName, nameAt(*m_adm, true, i))) return i;
        return -1;
    }
    int fallback = -1;
    std::string defaultName = nameAt(*m_adm, true, 0);
    // Blanks the system default when it is the ignored device, so it can no longer match by name.
    // An empty ignored name is found in every text, so with just a pin set the default is blanked
    // too and the pin decides.
    if (contains(defaultName, ignored)) defaultName.clear();
    // In kit order, the first nameless device, system default or pinned device wins; otherwise the
    // first device that is not the ignored one is used. With "HDMI" ignored, entry 0 "Default:
    // HDMI", device 1 "HDMI" and device 2 "Speakers", device 1 is passed over and 2 is returned.
    for (int i = 1; i < n; ++i) {
        const std::string name = nameAt(*m_adm, true, i);
        if (name.empty() || contains(defaultName, name)) return i;
        if (name == pinned) return i;
        if (fallback == -1 && name != ignored) fallback = i;
    }
    return fallback;
}

// Takes a kit index, so 0 describes the default entry. An index out of range or a failed read
// gives an empty Device.
Device DeviceManager::playoutDeviceByID(int index) {
    if (!m_adm || index < 0 || index >= m_adm->PlayoutDevices()) return {};
    NameBuffers buffers;
    if (!readName(*m_adm, true, index, buffers)) return {};
    return Device(buffers.name, buffers.guid);
}

Device DeviceManager::recordDeviceByID(int index) {
    if (!m_adm || index < 0 || index >= m_adm->RecordingDevices()) return {};
    NameBuffers buffers;
    if (!readName(*m_adm, false, index, buffers)) return {};
    return Device(buffers.name, buffers.guid);
}

std::vector<Device> DeviceManager::devices(bool playout) {
    std::vector<Device> list;
    if (!m_adm) return list;
    const int n = playout ? m_adm->PlayoutDevices() : m_adm->RecordingDevices();
    // Entry 0 merely refers to the default, so a single entry means there is no device to list.
    if (n <= 1) return list;
    const int d = playout ? osxlinDefaultPlayoutDevice() : osxlinDefaultRecordDevice();
    for (int i = 1; i < n; ++i) {
        // A device that cannot be read stays in the list as an empty Device; leaving it out would
        // shift the positions that toKitIndex computes from the count and the default alone.
        Device device = playout ? playoutDeviceByID(i) : recordDeviceByID(i);
        // With five kit entries and default 3, the list holds the kit devices 3, 1, 2, 4 in that
        // order.
        if (i == d)
            list.insert(list.begin(), std::move(device));
        else
            list.push_back(std::move(device));
    }
    return list;
}

std::vector<Device> DeviceManager::playoutDevices() { return devices(true); }

std::vector<Device> DeviceManager::recordDevices() { return devices(false); }

// Undoes the reordering made by devices(). It needs m_adm, which both setters check before
// calling.
int DeviceManager::toKitIndex(bool playout, int index) {
    const int n = playout ? m_adm->PlayoutDevices() : m_adm->RecordingDevices();
    const int d = playout ? osxlinDefaultPlayoutDevice() : osxlinDefaultRecordDevice();
    // Without an identified default the list is the kit's devices in kit order, so list index i is kit index i + 1;
    // the kit's default entry then stands only for an index past the end.
    if (d <= 0) return index >= 0 && index + 1 < n ? index + 1 : 0;
    int candidate = 0;
    int tested = index;
    if (index == 0) {
        candidate = d;
        tested = 0;
    } else {
        // Below d, list and kit index agree, as the default in front takes the place of entry 0;
        // from d on, the gap it left adds one. With d = 3 and n = 5, list 2 is kit 2 and list 3 is
        // kit 4. List 4 would be kit 5, which is out of range, so the default 3 is returned.
        candidate = index >= d ? index + 1 : index;
        tested = candidate;
    }
    return tested < n ? candidate : d;
}

// The reverse of toKitIndex: with d = 3, kit 3 becomes 0, kit 4 becomes 3 and kit 2 stays 2. A
// negative index passes through unchanged.
int DeviceManager::toListIndex(bool playout, int kitIndex) {
    const int d = playout ? osxlinDefaultPlayoutDevice() : osxlinDefaultRecordDevice();
    if (kitIndex < 0) return kitIndex;
    // The kit's default entry is in no list when the default is not one of the devices.
    if (d < 0) return kitIndex - 1;
    if (kitIndex == d) return 0;
    return kitIndex > d ? kitIndex - 1 : kitIndex;
}

// The default is looked up afresh, so the position reported for the same device can move when the
// system default changes.
int DeviceManager::playoutDevice() { return toListIndex(true, m_playoutIndex); }

int DeviceManager::recordDevice() { return toListIndex(false, m_recordIndex); }

// This is a list index: the default sits at the front, so it is 0 as soon as the module reports an
// entry.
int DeviceManager::defaultPlayoutDevice() {
    if (!m_adm) return -1;
    return m_adm->PlayoutDevices() >= 1 ? 0 : -1;
}

int DeviceManager::defaultRecordDevice() {
    if (!m_adm) return -1;
    return m_adm->RecordingDevices() >= 1 ? 0 : -1;
}

// Takes a list index, stops playout, selects and initialises the new device, and starts it if
// apply is set. When the guid comparison with the record device gives a new answer, an initialised
// recording is taken down and set up again around the change.
void DeviceManager::setPlayoutDevice(int index, bool apply) {
    LOGF(Log::EVT, "%s): Setting playout device to id=%d, apply=%d", tag().c_str(), index, apply ? 1 : 0);
    if (!m_adm) return;
    const int h = toKitIndex(true, index);
    stopPlayoutDevice();
    const Device playout = playoutDeviceByID(h);
    // -1 means that no record device has been set; it is then compared as an empty Device.
    const Device record = m_recordIndex == -1 ? Device() : recordDeviceByID(m_recordIndex);
    LOGF(Log::EVT, "%s): Set playout device to idx=%d:%s:%s", tag().c_str(), h, playout.name.c_str(),
         playout.guid.c_str());
    const bool same = playout.guid == record.guid;
    // m_sameDevice keeps the last answer, and while it holds the other direction is left running.
    // Moving playout from a headset used for both directions to separate speakers turns it from
    // true to false and leads into the restart.
    if (same != m_sameDevice) {
        LOGF(Log::EVT, "%s): two devices is %d", tag().c_str(), same ? 1 : 0);
        if (m_adm->RecordingIsInitialized()) {
            LOGF(Log::EVT, "%s): restarting record device", tag().c_str());
            // Read before stopping, which would lose it. apply concerns playout alone; recording
            // resumes if it was running before.
            const bool recording = m_adm->Recording();
            stopRecordDevice();
            if (m_recordIndex < 0)
                LOGF(Log::FLT, "%s): Failed to restart record device(%d): not found", tag().c_str(), m_recordIndex);
            else
                setRecordDeviceID(m_recordIndex);
            m_playoutIndex = h;
            setPlayoutDeviceID(h);
            initPlayoutDevice();
            if (apply) startPlayoutDevice();
            initRecordDevice();
            if (recording) startRecordDevice();
            m_sameDevice = same;
            // Playout is already set up here; going on would select and initialise it a second
            // time.
            return;
        }
        m_sameDevice = same;
    }
    m_playoutIndex = h;
    setPlayoutDeviceID(h);
    initPlayoutDevice();
    if (apply) startPlayoutDevice();
}

// Mirrors setPlayoutDevice with the directions swapped: apply governs recording, and playout
// resumes if it was playing before.
void DeviceManager::setRecordDevice(int index, bool apply) {
    LOGF(Log::EVT, "%s): Setting record device to id=%d, apply=%d", tag().c_str(), index, apply ? 1 : 0);
    if (!m_adm) return;
    const int h = toKitIndex(false, index);
    stopRecordDevice();
    const Device playout = m_playoutIndex == -1 ? Device() : playoutDeviceByID(m_playoutIndex);
    const Device record = recordDeviceByID(h);
    LOGF(Log::EVT, "%s): Set record device to idx=%d:%s:%s", tag().c_str(), h, record.name.c_str(),
         record.guid.c_str());
    const bool same = playout.guid == record.guid;
    if (same != m_sameDevice) {
        LOGF(Log::EVT, "%s): two devices is %d", tag().c_str(), same ? 1 : 0);
        if (m_adm->PlayoutIsInitialized()) {
            LOGF(Log::EVT, "%s): restarting playout device", tag().c_str());
            const bool playing = m_adm->Playing();
            stopPlayoutDevice();
            if (m_playoutIndex < 0)
                LOGF(Log::FLT, "%s): Failed to restart playout device(%d): not found", tag().c_str(), m_playoutIndex);
            else
                setPlayoutDeviceID(m_playoutIndex);
            m_recordIndex = h;
            setRecordDeviceID(h);
            initRecordDevice();
            if (apply) startRecordDevice();
            initPlayoutDevice();
            if (playing) startPlayoutDevice();
            m_sameDevice = same;
            return;
        }
        m_sameDevice = same;
    }
    m_recordIndex = h;
    setRecordDeviceID(h);
    initRecordDevice();
    if (apply) startRecordDevice();
}

// This helper and the ones below use m_adm directly, so it must exist by then. The log shows the
// old device here, because the setters store the new index after stopping.
void DeviceManager::stopPlayoutDevice() {
    LOGF(Log::EVT, "%s)::stopPlayoutDevice(%d)", tag().c_str(), m_playoutIndex);
    if (!m_adm->PlayoutIsInitialized()) return;
    LOGF(Log::EVT, "%s)::stopPlayoutDevice(%d) - stop", tag().c_str(), m_playoutIndex);
    m_adm->StopPlayout();
}

void DeviceManager::stopRecordDevice() {
    LOGF(Log::EVT, "%s)::stopRecordDevice(%d)", tag().c_str(), m_recordIndex);
    if (!m_adm->RecordingIsInitialized()) return;
    LOGF(Log::EVT, "%s)::stopRecordDevice(%d) - stop", tag().c_str(), m_recordIndex);
    m_adm->StopRecording();
}

// Takes a kit index. A refusal is logged but not reported back, so the setters still go on to
// initialise the direction.
void DeviceManager::setPlayoutDeviceID(int index) {
    LOGF(Log::EVT, "%s)::setPlayoutDeviceID(%d)", tag().c_str(), index);
    const int32_t result = m_adm->SetPlayoutDevice(static_cast<uint16_t>(index));
    if (result != 0)
        LOGF(Log::FLT, "%s): Failed to set playout device with idx=%d (code=%d)", tag().c_str(), index, result);
}

void DeviceManager::setRecordDeviceID(int index) {
    LOGF(Log::EVT, "%s)::setRecordDeviceID(%d)", tag().c_str(), index);
    const int32_t result = m_adm->SetRecordingDevice(static_cast<uint16_t>(index));
    if (result != 0)
        LOGF(Log::FLT, "%s): Failed to set record device with idx=%d (code=%d)", tag().c_str(), index, result);
}

void DeviceManager::initPlayoutDevice() {
    LOGF(Log::EVT, "%s)::initPlayoutDevice(%d)", tag().c_str(), m_playoutIndex);
    const int32_t result = m_adm->InitPlayout();
    if (result != 0) LOGF(Log::FLT, "%s): Failed to init playout device (code=%d)", tag().c_str(), result);
}

void DeviceManager::initRecordDevice() {
    LOGF(Log::EVT, "%s)::initRecordDeviceID(%d)", tag().c_str(), m_recordIndex);
    const int32_t result = m_adm->InitRecording();
    if (result != 0) LOGF(Log::FLT, "%s): Failed to init recording device (code=%d)", tag().c_str(), result);
}

void DeviceManager::startPlayoutDevice() {
    LOGF(Log::EVT, "%s)::startPlayoutDevice(%d) - start", tag().c_str(), m_playoutIndex);
    const int32_t result = m_adm->StartPlayout();
    if (result != 0) {
        LOGF(Log::FLT, "%s): Failed to start playout (code=%d)", tag().c_str(), result);
        return;
    }
    LOGF(Log::EVT, "%s)::startPlayoutDevice(%d) - start done", tag().c_str(), m_playoutIndex);
}

void DeviceManager::startRecordDevice() {
    LOGF(Log::EVT, "%s)::startRecordDevice(%d) - start", tag().c_str(), m_recordIndex);
    const int32_t result = m_adm->StartRecording();
    if (result != 0) {
        LOGF(Log::FLT, "%s): Failed to start recording (code=%d)", tag().c_str(), result);
        return;
    }
    LOGF(Log::EVT, "%s)::startRecordDevice(%d) - start done", tag().c_str(), m_recordIndex);
}

unsigned DeviceManager::convertVolume(unsigned value, bool toPublic, bool record) {
    uint32_t maximum = 0;
    const int32_t result = record ? m_adm->MaxMicrophoneVolume(maximum) : m_adm->MaxSpeakerVolume(maximum);
    // A zero maximum would be a division by zero below, so it is handled like a failed query and
    // gives 0 in both directions.
    if (result != 0 || maximum == 0) {
        LOGF(Log::FLT, "Failed to get %s device max volume", record ? "record" : "playout");
        return 0;
    }
    // Levels at or above the maximum become 255. With maximum 200, level 100 becomes (25500 + 127)
    // / 200 = 128, and on the way back 128 becomes (25600 + 127) / 255 = 100. The 127 is just
    // under half of 255, which rounds the way back to the nearest level.
    if (toPublic) return value >= maximum ? 255u : (value * 255u + 127u) / maximum;
    return (value * maximum + 127u) / 255u;
}

unsigned DeviceManager::micVolume() {
    if (!m_adm) return 0;
    uint32_t volume = 0;
    // A level that cannot be read is reported as 0, just like a muted one; speakerVolume does the
    // same.
    if (m_adm->MicrophoneVolume(volume) != 0) volume = 0;
    return convertVolume(volume, true, true);
}

unsigned DeviceManager::speakerVolume() {
    if (!m_adm) return 0;
    uint32_t volume = 0;
    if (m_adm->SpeakerVolume(volume) != 0) volume = 0;
    return convertVolume(volume, true, false);
}

void DeviceManager::setMicVolume(unsigned volume) {
    if (!m_adm) return;
    if (m_adm->SetMicrophoneVolume(convertVolume(volume, false, true)) != 0)
        LOGS(Log::WRN, "Failed to set microphone volume");
}

void DeviceManager::setSpeakerVolume(unsigned volume) {
    if (!m_adm) return;
    if (m_adm->SetSpeakerVolume(convertVolume(volume, false, false)) != 0)
        LOGS(Log::WRN, "Failed to set speaker volume");
}

void DeviceManager::pinDefaultPlayoutDevice(bool pin) {
    std::string name;
    if (pin) {
        // Runs before the lock is taken, since building the list locks xStaticMutex itself. The
        // ignored name and an earlier pin are still in force here, and the front entry is the
        // default they lead to, or the first device if none was identified.
        const std::vector<Device> list = playoutDevices();
        if (!list.empty()) name = list.front().name;
    }
    Utils::LockGuard guard(xStaticMutex);
    // Without pin, or with an empty list, name is empty and an earlier pin is lifted.
    sPinnedPlayoutDeviceName = name;
}

}  // namespace vz::VoE
