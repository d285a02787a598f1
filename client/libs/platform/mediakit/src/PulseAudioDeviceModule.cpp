/*
 * Plays and records 16-bit audio at 48 kHz through a PulseAudio server, exchanging 10 ms blocks
 * with a registered AudioTransport. Control calls come in the order Init, Set…Device, Init…,
 * Start…; each Stop… clears the initialized flag, so a restart needs the Init… step again but
 * keeps the chosen device. Audio moves in stream callbacks on the loop's thread, and the control
 * methods take the loop lock before touching a stream or the callback pointer. Device names and
 * volumes are looked up on the server at each call. At the end, a factory picks this module unless
 * a replacement is installed.
 */
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "PulseContext.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace mediakit {

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kPlayoutChannels = 2;
constexpr size_t kRecordChannels = 1;
// 48000 / 100 = 480 frames, which is 10 ms.
constexpr size_t kFrames = kRate / 100;

// Cuts the text to the buffer and terminates it; a null buffer is skipped, which makes the guid
// optional for callers.
void copyName(const std::string& text, char* out, size_t size) {
    if (out != nullptr) std::snprintf(out, size, "%s", text.c_str());
}

// Playout and recording of one selected sink and source, each a stream fed or drained in 10 ms blocks on the
// loop's thread.
class PulseAudioDeviceModule final : public AudioDeviceModule {
public:
    explicit PulseAudioDeviceModule(std::string server) : m_server(std::move(server)) {
        m_playBuffer.resize(kFrames * kPlayoutChannels);
        m_recordBuffer.resize(kFrames * kRecordChannels);
    }
    ~PulseAudioDeviceModule() override { Terminate(); }

    int32_t RegisterAudioCallback(AudioTransport* callback) override {
        // With a context the loop may be running a stream callback right now, so the pointer is
        // swapped under its lock; without one there are no streams to read it.
        if (m_context) {
            pulse::Context::Lock lock(*m_context);
            m_callback = callback;
        } else {
            m_callback = callback;
        }
        return 0;
    }

    int32_t Init() override {
        // A second call keeps the existing connection. After a failed connect m_context stays
        // null, so Init can be tried again.
        if (m_context) return 0;
        m_context = pulse::Context::connect(m_server, "Corvana voice");
        return m_context ? 0 : -1;
    }

    int32_t Terminate() override {
        if (!m_context) return 0;
        // The streams were made on this context and must be released before it is. The destructor
        // also comes through here, so the loop cannot call into a destroyed module.
        StopPlayout();
        StopRecording();
        m_context.reset();
        return 0;
    }

    bool Initialized() const override { return m_context != nullptr; }

    int16_t PlayoutDevices() override { return count(sinks()); }
    int16_t RecordingDevices() override { return count(sources()); }

    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override {
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return -1;
        return deviceName(sinks(), server.defaultSink, index, name, guid);
    }

    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override {
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return -1;
        return deviceName(sources(), server.defaultSource, index, name, guid);
    }

    int32_t SetPlayoutDevice(uint16_t index) override {
        // The device is fixed once playout is initialized; StopPlayout makes it selectable again.
        if (!m_context || m_playoutInitialized) return -1;
        auto list = sinks();
        // Index 0 is the server's default and 1 to list.size() are the listed sinks, so an index
        // equal to the size is valid: with two sinks, 2 picks list[1].
        if (list.empty() || index > list.size()) return -1;
        // An empty name stands for the default, which is resolved when it is used, so a later
        // change of the server's default is followed on the next start or volume call.
        m_playoutDevice = index == 0 ? std::string() : list[index - 1].name;
        m_playoutSelected = true;
        return 0;
    }

    int32_t SetRecordingDevice(uint16_t index) override {
        if (!m_context || m_recordingInitialized) return -1;
        auto list = sources();
        // Indexes count over the list without monitors, the same one RecordingDeviceName uses, so
        // both agree on what an index means as long as the devices do not change in between.
        if (list.empty() || index > list.size()) return -1;
        m_recordingDevice = index == 0 ? std::string() : list[index - 1].name;
        m_recordingSelected = true;
        return 0;
    }

    int32_t InitPlayout() override {
        if (!m_context || !m_playoutSelected) return -1;
        m_playoutInitialized = true;
        return 0;
    }
    bool PlayoutIsInitialized() const override { return m_playoutInitialized; }

    int32_t StartPlayout() override {
        if (!m_playoutInitialized) return -1;
        if (m_playStream != nullptr) return 0;
        // Held to the end of the method, so no callback can run before the stream is fully set up
        // and m_playStream is settled.
        pulse::Context::Lock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, static_cast<uint8_t>(kPlayoutChannels)};
        m_playStream = pa_stream_new(m_context->context(), "playout", &spec, nullptr);
        if (m_playStream == nullptr) return -1;
        // 480 frames * 2 channels * 2 bytes = 1920 bytes for each 10 ms block.
        const uint32_t block = static_cast<uint32_t>(kFrames * kPlayoutChannels * sizeof(int16_t));
        pa_buffer_attr attr;
        // In these attributes the all-ones value asks the server for its default; fragsize matters
        // to recording streams only.
        attr.maxlength = static_cast<uint32_t>(-1);
        // A target of four blocks, 7680 bytes, keeps about 40 ms queued: more would add delay to
        // the call, less would leave little room for a late callback.
        attr.tlength = 4 * block;
        attr.prebuf = static_cast<uint32_t>(-1);
        // The server asks for at least one whole block at a time, matching the unit in which
        // onWritableBody writes.
        attr.minreq = block;
        attr.fragsize = static_cast<uint32_t>(-1);
        // Set before connecting, so that the server's first request for data finds the callback in
        // place.
        pa_stream_set_write_callback(m_playStream, &PulseAudioDeviceModule::onWritable, this);
        if (pa_stream_connect_playback(m_playStream, m_playoutDevice.empty() ? nullptr : m_playoutDevice.c_str(), &attr,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            // The stream never connected, so dropping the reference is enough; the null pointer
            // lets a later StartPlayout try again.
            pa_stream_unref(m_playStream);
            m_playStream = nullptr;
            return -1;
        }
        m_playing = true;
        return 0;
    }

    int32_t StopPlayout() override {
        if (m_context && m_playStream != nullptr) {
            // With the loop locked no write callback is in progress, and clearing it first means
            // none can start with this module's pointer while the stream is taken down.
            pulse::Context::Lock lock(*m_context);
            pa_stream_set_write_callback(m_playStream, nullptr, nullptr);
            pa_stream_disconnect(m_playStream);
            pa_stream_unref(m_playStream);
            m_playStream = nullptr;
        }
        // Reset even when no stream was running, so stopping after InitPlayout alone also frees
        // the device choice.
        m_playing = false;
        m_playoutInitialized = false;
        return 0;
    }
    bool Playing() const override { return m_playing; }

    int32_t InitRecording() override {
        if (!m_context || !m_recordingSelected) return -1;
        m_recordingInitialized = true;
        return 0;
    }
    bool RecordingIsInitialized() const override { return m_recordingInitialized; }

    int32_t StartRecording() override {
        if (!m_recordingInitialized) return -1;
        if (m_recordStream != nullptr) return 0;
        uint32_t volume = 0;
        // Gives the level passed along with the first recorded blocks; if the volume cannot be
        // read, the previous level stays.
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
        // One block, 480 samples * 2 bytes = 960 bytes, so captured audio arrives in pieces of
        // roughly 10 ms instead of the server's larger default.
        attr.fragsize = static_cast<uint32_t>(kFrames * kRecordChannels * sizeof(int16_t));
        // Drops a partial block left over from an earlier recording, which would otherwise be
        // joined to the start of this one.
        m_recordFill = 0;
        pa_stream_set_read_callback(m_recordStream, &PulseAudioDeviceModule::onReadable, this);
        if (pa_stream_connect_record(m_recordStream, m_recordingDevice.empty() ? nullptr : m_recordingDevice.c_str(),
                                     &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            pa_stream_unref(m_recordStream);
            m_recordStream = nullptr;
            return -1;
        }
        m_recording = true;
        return 0;
    }

    int32_t StopRecording() override {
        if (m_context && m_recordStream != nullptr) {
            // As in StopPlayout, the lock and the cleared callback keep onReadable from running on
            // a stream that is going away.
            pulse::Context::Lock lock(*m_context);
            pa_stream_set_read_callback(m_recordStream, nullptr, nullptr);
            pa_stream_disconnect(m_recordStream);
            pa_stream_unref(m_recordStream);
            m_recordStream = nullptr;
        }
        m_recording = false;
        m_recordingInitialized = false;
        return 0;
    }
    bool Recording() const override { return m_recording; }

    int32_t SpeakerVolume(uint32_t& volume) const override { return readVolume(true, volume); }
    int32_t SetSpeakerVolume(uint32_t volume) override { return writeVolume(true, volume); }
    int32_t MaxSpeakerVolume(uint32_t& volume) const override {
        // Volumes are in PulseAudio's own units, from PA_VOLUME_MUTED (0) to PA_VOLUME_NORM
        // (65536, full volume without amplification).
        volume = PA_VOLUME_NORM;
        return m_context ? 0 : -1;
    }
    int32_t MinSpeakerVolume(uint32_t& volume) const override {
        volume = PA_VOLUME_MUTED;
        return m_context ? 0 : -1;
    }
    int32_t MicrophoneVolume(uint32_t& volume) const override { return readVolume(false, volume); }
    int32_t SetMicrophoneVolume(uint32_t volume) override { return writeVolume(false, volume); }
    int32_t MaxMicrophoneVolume(uint32_t& volume) const override {
        volume = PA_VOLUME_NORM;
        return m_context ? 0 : -1;
    }
    int32_t MinMicrophoneVolume(uint32_t& volume) const override {
        volume = PA_VOLUME_MUTED;
        return m_context ? 0 : -1;
    }

private:
    std::vector<pulse::Device> sinks() const { return m_context ? m_context->sinks() : std::vector<pulse::Device>{}; }
    std::vector<pulse::Device> sources() const {
        if (!m_context) return {};
        auto list = m_context->sources();
        // What a sink plays is not a microphone.
        std::erase_if(list, [](const pulse::Device& d) { return d.isMonitor; });
        return list;
    }

    static int16_t count(const std::vector<pulse::Device>& list) {
        // One more than the list, for the default entry at index 0: two devices give 3, and no
        // devices give 0 because there is nothing for a default to name. The cap keeps the result
        // within int16_t.
        return list.empty() ? 0 : static_cast<int16_t>(std::min<size_t>(list.size() + 1, 0x7fff));
    }

    static int32_t deviceName(const std::vector<pulse::Device>& list, const std::string& defaultName, uint16_t index,
                              char* name, char* guid) {
        if (list.empty() || index > list.size() || name == nullptr) return -1;
        if (index == 0) {
            // Falls back to the server's raw name when the default is not in the list, as when the
            // default source is a monitor and sources() has dropped it.
            std::string description = defaultName;
            for (const auto& d : list)
                if (d.name == defaultName) description = d.description;
            copyName("default (" + description + ")", name, kAdmMaxDeviceNameSize);
            copyName("default", guid, kAdmMaxGuidSize);
            return 0;
        }
        // People see the description, while the guid carries the server's name for the device.
        copyName(list[index - 1].description, name, kAdmMaxDeviceNameSize);
        copyName(list[index - 1].name, guid, kAdmMaxGuidSize);
        return 0;
    }

    // The selected device's name; the server's default for index 0.
    std::string selected(bool playout) const {
        const std::string& name = playout ? m_playoutDevice : m_recordingDevice;
        if (!name.empty()) return name;
        pulse::ServerInfo server;
        if (!m_context || !m_context->serverInfo(server)) return {};
        return playout ? server.defaultSink : server.defaultSource;
    }

    // Finds the selected device in a fresh list and averages its channels into one value. Answers
    // -1 if the device is no longer there, or if the default source is a monitor, which sources()
    // leaves out.
    int32_t readVolume(bool playout, uint32_t& volume) const {
        if (!m_context) return -1;
        const std::string name = selected(playout);
        for (const auto& d : playout ? sinks() : sources()) {
            if (d.name != name) continue;
            volume = pa_cvolume_avg(&d.volume);
            return 0;
        }
        return -1;
    }

    int32_t writeVolume(bool playout, uint32_t volume) {
        // Levels above PA_VOLUME_NORM would amplify in software, so they are refused.
        if (!m_context || volume > PA_VOLUME_NORM) return -1;
        const std::string name = selected(playout);
        for (const auto& d : playout ? sinks() : sources()) {
            if (d.name != name) continue;
            pa_cvolume cv;
            // Gives all channels the same level, so a left-right balance set elsewhere is lost.
            // The volume needs at least one channel, hence 1 when the device reports none.
            pa_cvolume_set(&cv, d.volume.channels == 0 ? 1 : d.volume.channels, volume);
            const bool ok = m_context->run([&](pa_context_success_cb_t done, void* data) {
                return playout
                           ? pa_context_set_sink_volume_by_name(m_context->context(), name.c_str(), &cv, done, data)
                           : pa_context_set_source_volume_by_name(m_context->context(), name.c_str(), &cv, done, data);
            });
            // Recorded blocks carry this level to the callback, so it changes only once the server
            // has accepted the new microphone volume.
            if (ok && !playout) m_micLevel = volume;
            return ok ? 0 : -1;
        }
        return -1;
    }

    // Loop thread, loop locked: one NeedMorePlayData per 10 ms the stream can take.
    static void onWritableBody(pa_stream* stream, size_t writable, void* data) {
        auto* self = static_cast<PulseAudioDeviceModule*>(data);
        const size_t block = kFrames * kPlayoutChannels * sizeof(int16_t);
        // Writes whole blocks only: 5000 writable bytes take two blocks (3840), and the remaining
        // 1160 wait for a later request.
        while (writable >= block) {
            size_t out = 0;
            if (self->m_callback != nullptr)
                self->m_callback->NeedMorePlayData(kFrames, kPlayoutChannels * sizeof(int16_t), kPlayoutChannels, kRate,
                                                   self->m_playBuffer.data(), out);
            // Anything but a full block, including no callback at all, is replaced by silence, so
            // the buffer's earlier audio is not repeated and the stream stays fed.
            if (out != kFrames) std::fill(self->m_playBuffer.begin(), self->m_playBuffer.end(), int16_t{0});
            // With no free function given, the library copies the data, so m_playBuffer can be
            // refilled in the next round.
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
        // A peek that yields size 0 means the buffer is empty, and nothing may be dropped then. A
        // null pointer with a size above 0 is a hole, which does have to be dropped.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
            // A hole (no data) stands for silence.
            const auto* samples = static_cast<const int16_t*>(bytes);
            size_t count = size / sizeof(int16_t);
            size_t offset = 0;
            while (count > 0) {
                // Fragments need not line up with blocks. With 100 samples already held and 700
                // arriving, 380 complete a block, which is handed on, and 320 start the next.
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
                    // Emptied before the hand-over, so an exception from the callback does not
                    // leave a full buffer, for which take would be 0 at the next fragment.
                    self->m_recordFill = 0;
                    uint32_t newLevel = 0;
                    // The level is rescaled so that PA_VOLUME_NORM becomes 255; half of it, 32768,
                    // gives 127 by integer division.
                    if (self->m_callback != nullptr)
                        self->m_callback->RecordedDataIsAvailable(
                            self->m_recordBuffer.data(), kFrames, kRecordChannels * sizeof(int16_t), kRecordChannels,
                            kRate, 0, 0, self->m_micLevel * 255 / PA_VOLUME_NORM, false, newLevel);
                }
            }
            // Releases the fragment just peeked; without it the next peek would return the same
            // data again.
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
    // Null until Init succeeds and again after Terminate; the other methods use it as their test
    // for being connected.
    std::unique_ptr<pulse::Context> m_context;
    // Read on the loop's thread; written with the loop locked.
    AudioTransport* m_callback = nullptr;
    // The server's name for the chosen sink, empty for its default; m_playoutSelected tells a
    // chosen default from no choice at all.
    std::string m_playoutDevice;
    std::string m_recordingDevice;
    bool m_playoutSelected = false;
    bool m_recordingSelected = false;
    bool m_playoutInitialized = false;
    bool m_recordingInitialized = false;
    bool m_playing = false;
    bool m_recording = false;
    // Non-null exactly while a stream exists, which makes a second StartPlayout a no-op.
    pa_stream* m_playStream = nullptr;
    pa_stream* m_recordStream = nullptr;
    // Loop thread only; sized once, so the callbacks do not allocate.
    std::vector<int16_t> m_playBuffer;
    std::vector<int16_t> m_recordBuffer;
    // Samples of the unfinished block in m_recordBuffer, below its size between fragments.
    size_t m_recordFill = 0;
    // The source's volume as last read or set, for the gain control.
    std::atomic<uint32_t> m_micLevel{PA_VOLUME_NORM};
};

// Guards g_factory, which Create may read on one thread while another replaces it.
std::mutex g_factoryLock;
std::function<std::shared_ptr<AudioDeviceModule>()> g_factory;

}  // namespace

std::shared_ptr<AudioDeviceModule> CreatePulseAudioDeviceModule(const std::string& server) {
    return std::make_shared<PulseAudioDeviceModule>(server);
}

std::shared_ptr<AudioDeviceModule> AudioDeviceModule::Create(AudioLayer layer) {
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        // An installed factory wins whatever layer is asked for. It runs with the lock held, so it
        // must not call Create or SetFactoryForTesting itself, or it would deadlock on this
        // non-recursive mutex.
        if (g_factory) return g_factory();
    }
    // PulseAudio is the only backend here and also serves as the platform default; other layers
    // get null. The module is returned unconnected, so the caller still has to run Init.
    if (layer != kPlatformDefaultAudio && layer != kLinuxPulseAudio) return nullptr;
    return CreatePulseAudioDeviceModule();
}

void AudioDeviceModule::SetFactoryForTesting(std::function<std::shared_ptr<AudioDeviceModule>()> factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    // An empty function removes the replacement, and Create goes back to the PulseAudio module.
    g_factory = std::move(factory);
}

}  // namespace mediakit
