/*
 * Drives a PulseAudio server through one context and at most one playback and one record stream,
 * trading 10 ms blocks of 48 kHz 16-bit audio with the registered AudioTransport. A caller goes
 * through Init(), a device choice, InitPlayout() or InitRecording(), then the matching start;
 * stopping undoes the init step but keeps the choice. Public calls and the watcher take turns on
 * m_lock and take the loop lock inside it. The stream callbacks run on the loop's thread and share
 * state with them through the loop lock, atomics and two small locks.
 */
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "PulseContext.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace mediakit {

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kPlayoutChannels = 2;
constexpr size_t kRecordChannels = 1;
// 480 frames, 10 ms at 48 kHz: a block is 1920 bytes of stereo playout or 960 bytes of mono
// capture.
constexpr size_t kFrames = kRate / 100;
// How often a lost sound server is looked for again.
constexpr auto kReconnectPause = std::chrono::milliseconds(200);
// Timing data is refreshed automatically and interpolated in between, so latencyMs() gets its
// answer on the loop's thread without a round trip to the server.
constexpr pa_stream_flags_t kStreamFlags = static_cast<pa_stream_flags_t>(
    PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);

// A null out is skipped, which makes the guid optional. Text too long for size is cut and still
// ends in a zero byte.
void copyName(const std::string& text, char* out, size_t size) {
    if (out != nullptr) std::snprintf(out, size, "%s", text.c_str());
}

// Playout and recording of one selected sink and source, each a stream fed or drained in 10 ms blocks on the
// loop's thread. When the sound server goes away, the running directions stop and are reported to the observer;
// a watcher thread then connects again and restarts them on the same devices once a server answers.
class PulseAudioDeviceModule final : public AudioDeviceModule {
public:
    explicit PulseAudioDeviceModule(std::string server) : m_server(std::move(server)) {
        m_playBuffer.resize(kFrames * kPlayoutChannels);
        m_recordBuffer.resize(kFrames * kRecordChannels);
    }
    ~PulseAudioDeviceModule() override { Terminate(); }

    int32_t RegisterAudioCallback(AudioTransport* callback) override {
        Utils::LockGuard guard(m_lock);
        // With a context, the pointer changes under the loop lock, so no stream callback is
        // halfway through using the old transport. Once this returns, the old one is called no
        // more.
        if (m_context) {
            pulse::Context::Lock lock(*m_context);
            m_callback = callback;
        } else {
            m_callback = callback;
        }
        return 0;
    }

    int32_t RegisterEventObserver(AudioDeviceObserver* observer) override {
        // Waits for a report() in progress, as that calls the observer under the same lock. After
        // the return the previous observer gets no further calls.
        Utils::LockGuard guard(m_observerLock);
        m_observer = observer;
        return 0;
    }

    int32_t Init() override {
        Utils::LockGuard guard(m_lock);
        if (m_context) return 0;
        m_context = pulse::Context::connect(m_server, "Corvana voice");
        if (!m_context) return -1;
        watchContext();
        {
            Utils::LockGuard wake(m_wakeLock);
            // An earlier Terminate() leaves m_stop true; unless it is cleared before the thread
            // starts, watch() would return at once.
            m_stop = false;
            m_lost = false;
        }
        m_watcher = std::thread([this] { watch(); });
        return 0;
    }

    // The watcher is joined before m_lock is taken, because reconnect() needs m_lock and a join
    // under it could wait for ever. The streams then go before the context they belong to. Without
    // a context, as on a second call, it returns 0.
    int32_t Terminate() override {
        {
            Utils::LockGuard wake(m_wakeLock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_watcher.joinable()) m_watcher.join();
        Utils::LockGuard guard(m_lock);
        if (!m_context) return 0;
        stopPlayoutLocked();
        stopRecordingLocked();
        m_context.reset();
        return 0;
    }

    bool Initialized() const override {
        Utils::LockGuard guard(m_lock);
        return m_context != nullptr;
    }

    int16_t PlayoutDevices() override {
        Utils::LockGuard guard(m_lock);
        return count(sinks());
    }
    int16_t RecordingDevices() override {
        Utils::LockGuard guard(m_lock);
        return count(sources());
    }

    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override {
        Utils::LockGuard guard(m_lock);
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return -1;
        return deviceName(sinks(), server.defaultSink, index, name, guid);
    }

    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override {
        Utils::LockGuard guard(m_lock);
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return -1;
        return deviceName(sources(), server.defaultSource, index, name, guid);
    }

    // Index 0 stands for the server's default and is kept as an empty name; index n is list[n -
    // 1], so with two sinks 0 to 2 are valid. The name is stored and not the index, so the choice
    // holds when the list changes or the server restarts. Refused from InitPlayout() until playout
    // is stopped.
    int32_t SetPlayoutDevice(uint16_t index) override {
        Utils::LockGuard guard(m_lock);
        if (!m_context || m_playoutInitialized) return -1;
        auto list = sinks();
        if (list.empty() || index > list.size()) return -1;
        m_playoutDevice = index == 0 ? std::string() : list[index - 1].name;
        m_playoutSelected = true;
        return 0;
    }

    int32_t SetRecordingDevice(uint16_t index) override {
        Utils::LockGuard guard(m_lock);
        if (!m_context || m_recordingInitialized) return -1;
        auto list = sources();
        if (list.empty() || index > list.size()) return -1;
        m_recordingDevice = index == 0 ? std::string() : list[index - 1].name;
        m_recordingSelected = true;
        return 0;
    }

    int32_t InitPlayout() override {
        Utils::LockGuard guard(m_lock);
        if (!m_context || !m_playoutSelected) return -1;
        m_playoutInitialized = true;
        return 0;
    }
    bool PlayoutIsInitialized() const override {
        Utils::LockGuard guard(m_lock);
        return m_playoutInitialized;
    }

    int32_t StartPlayout() override {
        Utils::LockGuard guard(m_lock);
        if (!m_playoutInitialized) return -1;
        const int32_t result = startPlayoutLocked();
        // Set only after a start that succeeded, so the watcher does not bring up a direction that
        // never ran.
        if (result == 0) m_wantPlayout = true;
        return result;
    }

    int32_t StopPlayout() override {
        Utils::LockGuard guard(m_lock);
        stopPlayoutLocked();
        return 0;
    }
    // Reads the atomic without m_lock, so it does not wait behind a reconnect() that holds it. It
    // can turn false with no StopPlayout() call, when the stream or the server fails.
    bool Playing() const override { return m_playing; }

    bool RecordingIsInitialized() const override {
        Utils::LockGuard guard(m_lock);
        return m_recordingInitialized;
    }

    int32_t StartRecording() override {
        Utils::LockGuard guard(m_lock);
        if (!m_recordingInitialized) return -1;
        const int32_t result = startRecordingLocked();
        if (result == 0) m_wantRecording = true;
        return result;
    }

    int32_t StopRecording() override {
        Utils::LockGuard guard(m_lock);
        stopRecordingLocked();
        return 0;
    }
    bool Recording() const override { return m_recording; }

    int32_t SpeakerVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        return readVolume(true, volume);
    }
    int32_t SetSpeakerVolume(uint32_t volume) override {
        Utils::LockGuard guard(m_lock);
        return writeVolume(true, volume);
    }
    int32_t MaxSpeakerVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        // Also the highest value writeVolume() accepts. The limit is filled in even when -1 is
        // returned for a missing context.
        volume = PA_VOLUME_NORM;
        return m_context ? 0 : -1;
    }
    int32_t MinSpeakerVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        volume = PA_VOLUME_MUTED;
        return m_context ? 0 : -1;
    }
    int32_t MicrophoneVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        return readVolume(false, volume);
    }
    int32_t SetMicrophoneVolume(uint32_t volume) override {
        Utils::LockGuard guard(m_lock);
        return writeVolume(false, volume);
    }
    int32_t MaxMicrophoneVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        volume = PA_VOLUME_NORM;
        return m_context ? 0 : -1;
    }
    int32_t MinMicrophoneVolume(uint32_t& volume) const override {
        Utils::LockGuard guard(m_lock);
        volume = PA_VOLUME_MUTED;
        return m_context ? 0 : -1;
    }

private:
    // m_lock held from here on.
    int32_t startPlayoutLocked() REQUIRES(m_lock) {
        if (!m_context) return -1;
        if (m_playStream != nullptr) return 0;
        pulse::Context::Lock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, static_cast<uint8_t>(kPlayoutChannels)};
        m_playStream = pa_stream_new(m_context->context(), "playout", &spec, nullptr);
        if (m_playStream == nullptr) return -1;
        const uint32_t block = static_cast<uint32_t>(kFrames * kPlayoutChannels * sizeof(int16_t));
        // Four blocks, 7680 bytes or 40 ms, are to be kept queued, and the server asks for at
        // least one block at a time. Fields set to -1 leave the value to the server.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = 4 * block;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = block;
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_stream_set_write_callback(m_playStream, &PulseAudioDeviceModule::onWritable, this);
        pa_stream_set_state_callback(m_playStream, &PulseAudioDeviceModule::onStreamState, this);
        // A null name leaves the choice of sink to the server. Success here only means that the
        // request is on its way; a later refusal arrives in onStreamState().
        if (pa_stream_connect_playback(m_playStream, m_playoutDevice.empty() ? nullptr : m_playoutDevice.c_str(), &attr,
                                       kStreamFlags, nullptr, nullptr) < 0) {
            dropStream(m_playStream);
            return -1;
        }
        // Still under the loop lock, so a failure seen by onStreamState() comes after this and its
        // false is not overwritten.
        m_playing = true;
        return 0;
    }

    // Clearing the want flag keeps reconnect() from restarting playout, and clearing the
    // initialized flag makes InitPlayout() necessary before the next start. The device choice
    // stays. With no stream, only the flags change.
    void stopPlayoutLocked() REQUIRES(m_lock) {
        if (m_context && m_playStream != nullptr) {
            pulse::Context::Lock lock(*m_context);
            dropStream(m_playStream);
        }
        m_playing = false;
        m_wantPlayout = false;
        m_playoutInitialized = false;
    }

    int32_t InitRecording() override {
        Utils::LockGuard guard(m_lock);
        if (!m_context || !m_recordingSelected) return -1;
        m_recordingInitialized = true;
        return 0;
    }
    int32_t startRecordingLocked() REQUIRES(m_lock) {
        if (!m_context) return -1;
        if (m_recordStream != nullptr) return 0;
        uint32_t volume = 0;
        // Read before the loop lock is taken, as readVolume() makes its own queries through
        // m_context. If it fails, the level last known stays.
        if (readVolume(false, volume) == 0) m_micLevel = volume;
        pulse::Context::Lock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, static_cast<uint8_t>(kRecordChannels)};
        m_recordStream = pa_stream_new(m_context->context(), "capture", &spec, nullptr);
        if (m_recordStream == nullptr) return -1;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(kFrames * kRecordChannels * sizeof(int16_t));
        // Drops samples left over from an earlier stream, which would otherwise open the first
        // block of this one.
        m_recordFill = 0;
        pa_stream_set_read_callback(m_recordStream, &PulseAudioDeviceModule::onReadable, this);
        pa_stream_set_state_callback(m_recordStream, &PulseAudioDeviceModule::onStreamState, this);
        if (pa_stream_connect_record(m_recordStream, m_recordingDevice.empty() ? nullptr : m_recordingDevice.c_str(),
                                     &attr, kStreamFlags) < 0) {
            dropStream(m_recordStream);
            return -1;
        }
        m_recording = true;
        return 0;
    }

    void stopRecordingLocked() REQUIRES(m_lock) {
        if (m_context && m_recordStream != nullptr) {
            pulse::Context::Lock lock(*m_context);
            dropStream(m_recordStream);
        }
        m_recording = false;
        m_wantRecording = false;
        m_recordingInitialized = false;
    }

    // Loop locked.
    static void dropStream(pa_stream*& stream) {
        // The callbacks go first because disconnecting changes the stream's state and would
        // otherwise call back into the module. A stream that never began to connect has nothing to
        // disconnect. Nulling through the reference clears the caller's member, which the start
        // methods test.
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // m_lock held: a lost connection wakes the watcher.
    void watchContext() {
        m_context->setStateHandler([this](pa_context_state_t state) {
            if (!PA_CONTEXT_IS_GOOD(state)) lost(true);
        });
    }

    // Loop thread: the directions that ran stop and are reported; with the server gone, the watcher looks for it.
    void lost(bool server) {
        // exchange() lets a direction be reported once, though its stream and the context can both
        // signal the same loss. The streams themselves are left in place; after a server loss,
        // reconnect() drops them.
        if (m_playing.exchange(false)) report(AudioDeviceObserver::kPlayoutError, false);
        if (m_recording.exchange(false)) report(AudioDeviceObserver::kRecordingError, false);
        if (!server) return;
        {
            Utils::LockGuard wake(m_wakeLock);
            m_lost = true;
        }
        m_wake.notify_all();
    }

    void report(AudioDeviceObserver::ErrorCode direction, bool restored) {
        Utils::LockGuard guard(m_observerLock);
        if (m_observer == nullptr) return;
        if (restored)
            m_observer->OnRestored(direction);
        else
            m_observer->OnErrorIsReported(direction);
    }

    // The watcher thread: after a loss, connects again every kReconnectPause until a server answers, then restarts
    // what was running on the devices it ran on.
    void watch() {
        for (;;) {
            {
                Utils::UniqueLock wake(m_wakeLock);
                wake.wait(m_wake, [this]() REQUIRES(m_wakeLock) { return m_stop || m_lost; });
                if (m_stop) return;
            }
            // The first attempt is made at once and the pause follows each failure. m_lock is free
            // during the pause, so public calls get in and StopPlayout() can still withdraw a
            // restart. Terminate() cuts the pause short through m_stop.
            while (!reconnect()) {
                Utils::UniqueLock wake(m_wakeLock);
                if (wake.waitFor(m_wake, kReconnectPause, [this]() REQUIRES(m_wakeLock) { return m_stop; })) return;
            }
        }
    }

    bool reconnect() {
        Utils::LockGuard guard(m_lock);
        if (m_context) {
            // The old loop still runs: its streams go with it locked, the context after.
            pulse::Context::Lock lock(*m_context);
            // dropStream() also nulls the members. With an old pointer left, startPlayoutLocked()
            // would take playout for running and return 0 without opening a stream on the new
            // context.
            if (m_playStream != nullptr) dropStream(m_playStream);
            if (m_recordStream != nullptr) dropStream(m_recordStream);
        }
        // Until a connect succeeds m_context stays null, so meanwhile Initialized() is false, the
        // device counts are 0 and starting returns -1.
        m_context.reset();
        auto context = pulse::Context::connect(m_server, "Corvana voice");
        if (!context) return false;
        {
            Utils::LockGuard wake(m_wakeLock);
            // Cleared before watchContext() installs the handler, so a loss of the new context
            // sets it again and is not wiped out.
            m_lost = false;
        }
        m_context = std::move(context);
        watchContext();
        // Only directions that were started and not stopped since come back. One that fails to
        // start here keeps its want flag and is tried again at the next reconnection.
        if (m_wantPlayout && startPlayoutLocked() == 0) report(AudioDeviceObserver::kPlayoutError, true);
        if (m_wantRecording && startRecordingLocked() == 0) report(AudioDeviceObserver::kRecordingError, true);
        return true;
    }

    // Loop thread: a stream that fails while its server stays (its device went away) stops its direction.
    static void onStreamState(pa_stream* stream, void* data) {
        if (pa_stream_get_state(stream) != PA_STREAM_FAILED) return;
        auto* self = static_cast<PulseAudioDeviceModule*>(data);
        try {
            const bool server = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)));
            self->lost(server);
        } catch (...) {
        }
    }

    // Loop thread: what is buffered on the way out and on the way in, for the echo canceller.
    static uint32_t latencyMs(pa_stream* stream) {
        pa_usec_t usec = 0;
        int negative = 0;
        // No answer counts as 0 ms, as when playout is off or the first timing data has not
        // arrived. Otherwise microseconds are cut to whole milliseconds: 25900 gives 25.
        if (stream == nullptr || pa_stream_get_latency(stream, &usec, &negative) != 0 || negative) return 0;
        return static_cast<uint32_t>(usec / 1000);
    }
    std::vector<pulse::Device> sinks() const { return m_context ? m_context->sinks() : std::vector<pulse::Device>{}; }
    std::vector<pulse::Device> sources() const {
        if (!m_context) return {};
        auto list = m_context->sources();
        // What a sink plays is not a microphone.
        std::erase_if(list, [](const pulse::Device& d) { return d.isMonitor; });
        return list;
    }

    // One more than the list, for the default entry at index 0: three sinks give 4. An empty list
    // gives 0 and not 1, so no default is offered without a device. The cap keeps the result
    // within int16_t.
    static int16_t count(const std::vector<pulse::Device>& list) {
        return list.empty() ? 0 : static_cast<int16_t>(std::min<size_t>(list.size() + 1, 0x7fff));
    }

    static int32_t deviceName(const std::vector<pulse::Device>& list, const std::string& defaultName, uint16_t index,
                              char* name, char* guid) {
        if (list.empty() || index > list.size() || name == nullptr) return -1;
        if (index == 0) {
            // If the default is not in the list, as when the default source is a monitor, its bare
            // name is shown in place of a description.
            std::string description = defaultName;
            for (const auto& d : list)
                if (d.name == defaultName) description = d.description;
            copyName("default (" + description + ")", name, kAdmMaxDeviceNameSize);
            copyName("default", guid, kAdmMaxGuidSize);
            return 0;
        }
        copyName(list[index - 1].description, name, kAdmMaxDeviceNameSize);
        copyName(list[index - 1].name, guid, kAdmMaxGuidSize);
        return 0;
    }

    // The selected device's name; the server's default for index 0.
    std::string selected(bool playout) const {
        const std::string& name = playout ? m_playoutDevice : m_recordingDevice;
        if (!name.empty()) return name;
        // Asked for at each call, so the volume calls follow the server when its default changes.
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return {};
        return playout ? server.defaultSink : server.defaultSource;
    }

    int32_t readVolume(bool playout, uint32_t& volume) const {
        if (!m_context) return -1;
        const std::string name = selected(playout);
        for (const auto& d : playout ? sinks() : sources()) {
            if (d.name != name) continue;
            // The channels are averaged: 65536 and 32768 read as 49152.
            volume = pa_cvolume_avg(&d.volume);
            return 0;
        }
        return -1;
    }

    int32_t writeVolume(bool playout, uint32_t volume) {
        if (!m_context || volume > PA_VOLUME_NORM) return -1;
        const std::string name = selected(playout);
        for (const auto& d : playout ? sinks() : sources()) {
            if (d.name != name) continue;
            pa_cvolume cv;
            // Gives every channel the same volume, which evens out any balance between them. A
            // count of 0 would not be a valid volume, so it becomes 1.
            pa_cvolume_set(&cv, d.volume.channels == 0 ? 1 : d.volume.channels, volume);
            const bool ok = m_context->run([&](pa_context_success_cb_t done, void* data) {
                return playout
                           ? pa_context_set_sink_volume_by_name(m_context->context(), name.c_str(), &cv, done, data)
                           : pa_context_set_source_volume_by_name(m_context->context(), name.c_str(), &cv, done, data);
            });
            // Lets the next recorded block carry the new level without asking the server again.
            if (ok && !playout) m_micLevel = volume;
            return ok ? 0 : -1;
        }
        return -1;
    }

    // Loop thread, loop locked: one NeedMorePlayData per 10 ms the stream can take.
    static void onWritableBody(pa_stream* stream, size_t writable, void* data) {
        auto* self = static_cast<PulseAudioDeviceModule*>(data);
        const size_t block = kFrames * kPlayoutChannels * sizeof(int16_t);
        // 5000 writable bytes make two blocks of 1920; the remaining 1160 are left for a later
        // request.
        while (writable >= block) {
            size_t out = 0;
            if (self->m_callback != nullptr)
                self->m_callback->NeedMorePlayData(kFrames, kPlayoutChannels * sizeof(int16_t), kPlayoutChannels, kRate,
                                                   self->m_playBuffer.data(), out);
            // Anything but a full block is replaced whole by silence, even one partly filled. With
            // no callback out stays 0, so the stream is still fed and does not run dry.
            if (out != kFrames) std::fill(self->m_playBuffer.begin(), self->m_playBuffer.end(), int16_t{0});
            if (pa_stream_write(stream, self->m_playBuffer.data(), block, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            writable -= block;
        }
    }

    // Nothing may unwind through the library's frames.
    static void onWritable(pa_stream* stream, size_t writable, void* data) {
        try {
            onWritableBody(stream, writable, data);
        } catch (...) {
        }
    }

    // Loop thread, loop locked: captured audio gathered into 10 ms blocks.
    static void onReadableBody(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<PulseAudioDeviceModule*>(data);
        const void* bytes = nullptr;
        size_t size = 0;
        // Peeking only shows a fragment; the drop at the end of the pass takes it off the queue
        // and lets the next one be seen. A size of 0 means that nothing is queued, and then
        // pa_stream_drop() must not be called.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
            // A hole (no data) stands for silence.
            const auto* samples = static_cast<const int16_t*>(bytes);
            size_t count = size / sizeof(int16_t);
            size_t offset = 0;
            while (count > 0) {
                // m_recordFill is below the buffer size whenever this is reached, so take is at
                // least 1 and the loop ends. With 100 samples held, a fragment of 700 gives 380 to
                // finish one block and leaves 320 for the next.
                const size_t take = std::min(count, self->m_recordBuffer.size() - self->m_recordFill);
                int16_t* to = self->m_recordBuffer.data() + self->m_recordFill;
                if (samples != nullptr)
                    std::memcpy(to, samples + offset, take * sizeof(int16_t));
                else
                    std::memset(to, 0, take * sizeof(int16_t));
                self->m_recordFill += take;
                offset += take;
                count -= take;
                if (self->m_recordFill == self->m_recordBuffer.size()) {
                    self->m_recordFill = 0;
                    uint32_t newLevel = 0;
                    // Sound played now was written a playout latency ago, and its echo is read a
                    // capture latency later, so both are added: 40 ms and 10 ms give 50.
                    const uint32_t delay = latencyMs(self->m_playStream) + latencyMs(stream);
                    // The microphone level is passed on a scale where PA_VOLUME_NORM is 255, so
                    // 32768 gives 127.
                    if (self->m_callback != nullptr)
                        self->m_callback->RecordedDataIsAvailable(
                            self->m_recordBuffer.data(), kFrames, kRecordChannels * sizeof(int16_t), kRecordChannels,
                            kRate, delay, 0, self->m_micLevel * 255 / PA_VOLUME_NORM, false, newLevel);
                }
            }
            pa_stream_drop(stream);
        }
    }

    // Nothing may unwind through the library's frames.
    static void onReadable(pa_stream* stream, size_t readable, void* data) {
        try {
            onReadableBody(stream, readable, data);
        } catch (...) {
        }
    }

    std::string m_server;
    // The public calls and the watcher; the loop's callbacks never take it.
    mutable Utils::Mutex m_lock;
    std::unique_ptr<pulse::Context> m_context;
    // Read on the loop's thread; written with the loop locked.
    AudioTransport* m_callback = nullptr;
    std::string m_playoutDevice GUARDED_BY(m_lock);
    std::string m_recordingDevice GUARDED_BY(m_lock);
    bool m_playoutSelected GUARDED_BY(m_lock) = false;
    bool m_recordingSelected GUARDED_BY(m_lock) = false;
    bool m_playoutInitialized GUARDED_BY(m_lock) = false;
    bool m_recordingInitialized GUARDED_BY(m_lock) = false;
    // What the user started, restarted after a reconnection.
    bool m_wantPlayout GUARDED_BY(m_lock) = false;
    bool m_wantRecording GUARDED_BY(m_lock) = false;
    // Cleared on the loop's thread when the server goes.
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_recording{false};
    // Both stream pointers change only with m_lock and the loop lock held, so either lock is
    // enough to read them.
    pa_stream* m_playStream = nullptr;
    pa_stream* m_recordStream = nullptr;
    // Loop thread only; sized once, so the callbacks do not allocate.
    std::vector<int16_t> m_playBuffer;
    std::vector<int16_t> m_recordBuffer;
    size_t m_recordFill = 0;
    // The source's volume as last read or set, for the gain control.
    std::atomic<uint32_t> m_micLevel{PA_VOLUME_NORM};
    Utils::Mutex m_observerLock;
    AudioDeviceObserver* m_observer GUARDED_BY(m_observerLock) = nullptr;
    // Taken inside m_lock by Init() and reconnect(). The opposite order must not appear, so
    // watch() lets go of it before calling reconnect().
    Utils::Mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_stop GUARDED_BY(m_wakeLock) = false;
    bool m_lost GUARDED_BY(m_wakeLock) = false;
    std::thread m_watcher;
};

Utils::Mutex g_factoryLock;
std::function<std::shared_ptr<AudioDeviceModule>()> g_factory GUARDED_BY(g_factoryLock);

}  // namespace

// Connects nothing; Init() does that, so a module can be made while no server is running.
std::shared_ptr<AudioDeviceModule> CreatePulseAudioDeviceModule(const std::string& server) {
    return std::make_shared<PulseAudioDeviceModule>(server);
}

std::shared_ptr<AudioDeviceModule> AudioDeviceModule::Create(AudioLayer layer) {
    {
        Utils::LockGuard guard(g_factoryLock);
        // A set factory decides for every layer, and even a null from it is returned as it is.
        if (g_factory) return g_factory();
    }
    if (layer != kPlatformDefaultAudio && layer != kLinuxPulseAudio) return nullptr;
    return CreatePulseAudioDeviceModule();
}

// An empty function brings back the normal choice by layer. Modules already made are not affected.
void AudioDeviceModule::SetFactoryForTesting(std::function<std::shared_ptr<AudioDeviceModule>()> factory) {
    Utils::LockGuard guard(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace mediakit
