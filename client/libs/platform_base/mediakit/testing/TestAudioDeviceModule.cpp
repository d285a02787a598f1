/*
 * Drives a registered audio callback from test code in 10 ms steps, with no hardware behind it.
 * Setters fill the device lists, the tone and the pending failures; the control calls then take
 * each direction through choosing a device, initialising and starting, and refuse a step taken out
 * of order. Once started, advance() hands samples to the callback and gathers what it returns in
 * m_played. The two directions share the callback, the initialised flag and the clock, and
 * otherwise keep separate state.
 */
#include "TestAudioDeviceModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace cvn::testing {

TestAudioDeviceModule::TestAudioDeviceModule(int sampleRate, size_t recordChannels, size_t playoutChannels)
    : m_rate(sampleRate), m_recordChannels(recordChannels), m_playoutChannels(playoutChannels) {}

void TestAudioDeviceModule::setPlayoutDevices(std::vector<ScriptedAudioDevice> devices, size_t defaultIndex) {
    m_playoutDevices = std::move(devices);
    m_playoutDefault = defaultIndex;
}

void TestAudioDeviceModule::setRecordingDevices(std::vector<ScriptedAudioDevice> devices, size_t defaultIndex) {
    m_recordingDevices = std::move(devices);
    m_recordingDefault = defaultIndex;
}

void TestAudioDeviceModule::setInputTone(double hz, double amplitude) {
    m_toneHz = hz;
    m_toneAmplitude = amplitude;
}

void TestAudioDeviceModule::failNext(Op op) { m_failures.push_back(op); }

// Uses up one queued failure, so queuing an op twice fails its next two calls. Callers test this
// first, so the failure is spent even when the call would have been refused anyway.
bool TestAudioDeviceModule::failing(Op op) {
    auto it = std::find(m_failures.begin(), m_failures.end(), op);
    if (it == m_failures.end()) return false;
    m_failures.erase(it);
    return true;
}

void TestAudioDeviceModule::advance(std::chrono::milliseconds time) {
    // Time short of a cycle is carried over: 25 ms runs two cycles and leaves 5 ms for the next
    // call.
    m_pending += time;
    const size_t frames = static_cast<size_t>(m_rate) / 100;
    // One block serves both directions, so it is sized for the wider: at 48000 Hz, 480 frames of
    // stereo make 960 samples.
    std::vector<int16_t> block(frames * std::max(m_recordChannels, m_playoutChannels));
    // One pass per 10 ms cycle of the time given.
    for (; m_pending >= std::chrono::milliseconds(10); m_pending -= std::chrono::milliseconds(10)) {
        // Without a callback the time still passes, but the tone does not move on and nothing is
        // counted or kept.
        if (m_callback == nullptr) continue;
        if (m_recording) {
            // m_inputFrame runs on across cycles, which keeps the sine continuous at block edges.
            for (size_t i = 0; i < frames; ++i, ++m_inputFrame) {
                const double t = static_cast<double>(m_inputFrame) / m_rate;
                const auto v = static_cast<int16_t>(m_toneAmplitude * std::sin(2 * std::numbers::pi * m_toneHz * t));
                for (size_t c = 0; c < m_recordChannels; ++c) block[i * m_recordChannels + c] = v;
            }
            uint32_t newLevel = 0;
            // The microphone volume is reported but not applied to the tone, and the level written
            // to newLevel is dropped.
            m_callback->RecordedDataIsAvailable(block.data(), frames, 2 * m_recordChannels, m_recordChannels,
                                                static_cast<uint32_t>(m_rate), 0, 0, m_micVolume, false, newLevel);
            ++m_recordedCycles;
        }
        if (m_playing) {
            size_t out = 0;
            // Clears the recorded tone out of the shared block, so whatever the callback leaves
            // unwritten is silence.
            std::fill(block.begin(), block.end(), int16_t{0});
            m_callback->NeedMorePlayData(frames, 2 * m_playoutChannels, m_playoutChannels,
                                         static_cast<uint32_t>(m_rate), block.data(), out);
            // Keeps a full cycle whatever count the callback put in out.
            m_played.insert(m_played.end(), block.begin(),
                            block.begin() + static_cast<long>(frames * m_playoutChannels));
        }
    }
}

int32_t TestAudioDeviceModule::RegisterAudioCallback(mediakit::AudioTransport* callback) {
    m_callback = callback;
    return 0;
}

int32_t TestAudioDeviceModule::Init() {
    if (failing(Op::Init)) return -1;
    m_initialized = true;
    return 0;
}

// Keeps the callback, the chosen devices and the volumes, so a later Init() goes on with the same
// choice.
int32_t TestAudioDeviceModule::Terminate() {
    m_playing = m_recording = false;
    m_playoutInitialized = m_recordingInitialized = false;
    m_initialized = false;
    return 0;
}

// The default entry counts as one more device: two scripted devices give 3, index 0 for the
// default and 1 and 2 for the devices.
int16_t TestAudioDeviceModule::PlayoutDevices() {
    return m_playoutDevices.empty() ? 0 : static_cast<int16_t>(m_playoutDevices.size() + 1);
}

int16_t TestAudioDeviceModule::RecordingDevices() {
    return m_recordingDevices.empty() ? 0 : static_cast<int16_t>(m_recordingDevices.size() + 1);
}

int32_t TestAudioDeviceModule::name(const std::vector<ScriptedAudioDevice>& devices, size_t defaultIndex,
                                    uint16_t index, char* name, char* guid) {
    if (devices.empty() || index > devices.size() || name == nullptr) return -1;
    std::string n;
    std::string g;
    if (index == 0) {
        // A defaultIndex past the end names the last device; the list is not empty here, so size()
        // - 1 cannot wrap.
        n = "default (" + devices[std::min(defaultIndex, devices.size() - 1)].name + ")";
        g = "default";
    } else {
        n = devices[index - 1].name;
        g = devices[index - 1].guid;
    }
    // The caller's buffers must have these full sizes; longer text is cut and still terminated.
    std::snprintf(name, kAdmMaxDeviceNameSize, "%s", n.c_str());
    if (guid != nullptr) std::snprintf(guid, kAdmMaxGuidSize, "%s", g.c_str());
    return 0;
}

int32_t TestAudioDeviceModule::PlayoutDeviceName(uint16_t index, char* n, char* g) {
    return name(m_playoutDevices, m_playoutDefault, index, n, g);
}

int32_t TestAudioDeviceModule::RecordingDeviceName(uint16_t index, char* n, char* g) {
    return name(m_recordingDevices, m_recordingDefault, index, n, g);
}

// A switch of device needs StopPlayout() first, since an initialised direction refuses it.
int32_t TestAudioDeviceModule::SetPlayoutDevice(uint16_t index) {
    if (failing(Op::SetPlayoutDevice) || m_playoutInitialized || index >= PlayoutDevices()) return -1;
    m_playoutIndex = index;
    return 0;
}

int32_t TestAudioDeviceModule::SetRecordingDevice(uint16_t index) {
    if (failing(Op::SetRecordingDevice) || m_recordingInitialized || index >= RecordingDevices()) return -1;
    m_recordingIndex = index;
    return 0;
}

int32_t TestAudioDeviceModule::InitPlayout() {
    if (failing(Op::InitPlayout) || !m_initialized || m_playoutIndex < 0) return -1;
    m_playoutInitialized = true;
    return 0;
}

int32_t TestAudioDeviceModule::StartPlayout() {
    if (failing(Op::StartPlayout) || !m_playoutInitialized) return -1;
    m_playing = true;
    return 0;
}

// InitPlayout() must run again before the next StartPlayout().
int32_t TestAudioDeviceModule::StopPlayout() {
    m_playing = false;
    m_playoutInitialized = false;
    return 0;
}

int32_t TestAudioDeviceModule::InitRecording() {
    if (failing(Op::InitRecording) || !m_initialized || m_recordingIndex < 0) return -1;
    m_recordingInitialized = true;
    return 0;
}

int32_t TestAudioDeviceModule::StartRecording() {
    if (failing(Op::StartRecording) || !m_recordingInitialized) return -1;
    m_recording = true;
    return 0;
}

// The tone position and the cycle count stay, so a restarted recording goes on from where it
// stopped.
int32_t TestAudioDeviceModule::StopRecording() {
    m_recording = false;
    m_recordingInitialized = false;
    return 0;
}

int32_t TestAudioDeviceModule::SpeakerVolume(uint32_t& volume) const {
    volume = m_speakerVolume;
    return 0;
}

int32_t TestAudioDeviceModule::SetSpeakerVolume(uint32_t volume) {
    if (volume > kMaxVolume) return -1;
    m_speakerVolume = volume;
    return 0;
}

int32_t TestAudioDeviceModule::MaxSpeakerVolume(uint32_t& volume) const {
    volume = kMaxVolume;
    return 0;
}

int32_t TestAudioDeviceModule::MinSpeakerVolume(uint32_t& volume) const {
    volume = 0;
    return 0;
}

int32_t TestAudioDeviceModule::MicrophoneVolume(uint32_t& volume) const {
    volume = m_micVolume;
    return 0;
}

int32_t TestAudioDeviceModule::SetMicrophoneVolume(uint32_t volume) {
    if (volume > kMaxVolume) return -1;
    m_micVolume = volume;
    return 0;
}

int32_t TestAudioDeviceModule::MaxMicrophoneVolume(uint32_t& volume) const {
    volume = kMaxVolume;
    return 0;
}

int32_t TestAudioDeviceModule::MinMicrophoneVolume(uint32_t& volume) const {
    volume = 0;
    return 0;
}

}  // namespace cvn::testing
