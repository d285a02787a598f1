/*
 * Exposes the sinks of a PulseAudio server as numbered audio devices, runs callers' IO procedures
 * on them in short cycles, and tells listeners when devices or defaults change. An IO procedure is
 * first created, which fixes its target and format, and then started, which opens its stream; its
 * cycles run on the loop thread of the shared pulse::Context. Server events arrive on that thread
 * too, but they are put in a queue that a separate notification thread empties, calling the
 * listeners with no lock held. When the server is lost, streams, loaded modules and stored formats
 * are dropped, while procedures and listeners stay registered, so a procedure has to be started
 * again afterwards.
 */
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "PulseContext.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace mediakit {

namespace {

// Methods return 0 on success and one of these on failure. kUnknownDevice also answers a null
// procedure in addAliveListener and createIOProc.
constexpr int kError = -1;
constexpr int kUnknownDevice = -2;
constexpr int kBadFormat = -3;
constexpr int kBadName = -4;
constexpr uint32_t kLinearPcm = 0x6c70636d;  // 'lpcm'
// Both bits must be set for supported() to accept a format; further bits are ignored.
constexpr uint32_t kSignedPacked = 0x4 | 0x8;
// How often a lost sound server is looked for again.
constexpr auto kServerRetryPause = std::chrono::milliseconds(250);

// Given out for a device and scope with no stored format. The sizes depend on one another: 2
// channels of 16 bits make 4 bytes per frame, and a packet is one frame.
StreamFormat defaultFormat() {
    StreamFormat f;
    f.sampleRate = 48000;
    f.formatId = kLinearPcm;
    f.formatFlags = kSignedPacked;
    f.bytesPerPacket = 4;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 4;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    return f;
}

// Accepts just what start() can express as PA_SAMPLE_S16LE. The size checks tie the fields
// together, so stereo needs 2 * 2 = 4 bytes per frame. The lowest rate also keeps the cycle buffer
// from being empty: 8000 / 100 * 2 = 160 bytes for mono.
bool supported(const StreamFormat& f) {
    return f.formatId == kLinearPcm && (f.formatFlags & kSignedPacked) == kSignedPacked && f.bitsPerChannel == 16 &&
           f.channelsPerFrame >= 1 && f.channelsPerFrame <= 2 && f.bytesPerFrame == 2 * f.channelsPerFrame &&
           f.framesPerPacket == 1 && f.bytesPerPacket == f.bytesPerFrame && f.sampleRate >= 8000 &&
           f.sampleRate <= 192000;
}

// Sink indexes start at 0, but device 0 means "no device" here, so ids are shifted by one: sink 0
// becomes device 1. PA_INVALID_INDEX wraps round to 0.
DeviceId idOf(uint32_t sinkIndex) { return sinkIndex + 1; }

// The server takes only these characters in a sink's own name.
bool validNameChar(char c) {
    // The ranges are spelled out so that the result does not depend on the locale. The bytes of a
    // non-ASCII UTF-8 letter all fail.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// A name goes into the module's argument text as the sink's description, between quotes: one that could end the
// quoting or carry a control character is refused rather than altered.
bool acceptableVirtualName(const std::string& name) {
    // The length is counted in bytes, so a name with non-ASCII letters reaches the limit with
    // fewer characters.
    if (name.empty() || name.size() > 128) return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // be refused as control characters.
    for (const char c : name)
        if (c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// Replaces byte by byte, so the length stays the same: "My Cable" becomes "My_Cable", and a
// two-byte UTF-8 letter becomes two underscores.
std::string sinkNameFor(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!validNameChar(c)) c = '_';
    return out;
}

// Lives on the stack of loadVirtualDevice() while the load is awaited. The index stays
// PA_INVALID_INDEX unless the server reports a loaded module.
struct IndexRequest {
    pulse::Context* context;
    uint32_t index = PA_INVALID_INDEX;
};

// Runs on the loop thread. The index is stored before the signal, so the woken waiter finds it in
// place.
void indexDone(pa_context*, uint32_t index, void* data) {
    auto* request = static_cast<IndexRequest*>(data);
    request->index = index;
    request->context->signal();
}

// Lock order: onConnection() takes the modules, formats and listeners locks, and the events lock
// through post(), while the loop is locked. So no method may lock the loop, or make a call that
// waits for it, while holding one of those four. That is why devices are looked up and modules
// unloaded outside the guarded blocks.
class PulseAudioSystem final : public AudioSystem {
public:
    // The defaults are read before any handler is installed, because from then on m_defaults
    // belongs to the loop thread. If the read fails they stay empty, and the first names the
    // server reports count as changes.
    explicit PulseAudioSystem(std::unique_ptr<pulse::Context> context) : m_context(std::move(context)) {
        pulse::ServerInfo info;
        if (m_context->serverInfo(info)) m_defaults = info;
        m_notifier = std::thread([this] { notify(); });
        m_context->subscribe(static_cast<pa_subscription_mask_t>(
                                 PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                             [this](pa_subscription_event_type_t type, uint32_t index) { onEvent(type, index); });
        m_context->reconnectEvery(kServerRetryPause, [this](bool connected) { onConnection(connected); });
    }

    // The order matters: handlers and streams go first, then the loaded modules while the context
    // still works, then the notification thread, and the context last. It must not run inside a
    // listener, since the join would then wait for its own thread.
    ~PulseAudioSystem() override {
        // No reconnection runs a handler of this object from here on.
        m_context->reconnectEvery(kServerRetryPause, nullptr);
        {
            pulse::Context::Lock lock(*m_context);
            // Stream callbacks hold raw pointers to the Proc objects, so every stream is cut off
            // before clear() frees them.
            for (auto& [id, proc] : m_procs) disconnect(*proc);
            m_procs.clear();
        }
        // A loaded module belongs to the server and would outlive this client, so the null sinks
        // are taken down explicitly.
        for (const auto& [device, module] : m_loadedModules) unloadModule(module);
        {
            // No event may reach this object while its members go; the loop runs no callback while it is locked.
            pulse::Context::Lock lock(*m_context);
            pa_context_set_subscribe_callback(m_context->context(), nullptr, nullptr);
        }
        {
            Utils::LockGuard guard(m_eventsLock);
            // Set under the lock so that the notifier cannot miss it between testing its condition
            // and going to sleep.
            m_stopping = true;
        }
        m_eventsReady.notify_all();
        // Events still queued are dropped, because notify() looks at m_stopping first. A listener
        // already running is waited for.
        m_notifier.join();
        m_context.reset();
    }

    // Only sinks are listed as devices. A source appears just as the input side of a sink, through
    // the sink's monitor.
    std::vector<DeviceId> devices() override {
        std::vector<DeviceId> out;
        for (const auto& d : m_context->sinks()) out.push_back(idOf(d.index));
        return out;
    }

    // Matches the description or the server's own name, so a virtual device loaded as "My Cable"
    // is found by that and by "My_Cable". The first match wins; 0 means none.
    DeviceId findDevice(const std::string& name) override {
        for (const auto& d : m_context->sinks())
            if (d.description == name || d.name == name) return idOf(d.index);
        return 0;
    }

    std::string deviceName(DeviceId device) override {
        pulse::Device d;
        return sink(device, d) ? d.description : std::string();
    }

    // Asks the server afresh instead of reading m_defaults, which is the loop thread's. The server
    // names its default, so the name is matched against the sinks to get an id; 0 means no match.
    DeviceId defaultOutputDevice() override {
        pulse::ServerInfo info;
        if (!m_context->serverInfo(info)) return 0;
        for (const auto& d : m_context->sinks())
            if (d.name == info.defaultSink) return idOf(d.index);
        return 0;
    }

    // The library takes the sink by name, so the id is resolved first. Listeners are not told from
    // here: they hear of it when the server's event leads to onServerInfo().
    int setDefaultOutputDevice(DeviceId device) override {
        pulse::Device d;
        if (!sink(device, d)) return kUnknownDevice;
        const bool ok = m_context->run([&](pa_context_success_cb_t done, void* data) {
            return pa_context_set_default_sink(m_context->context(), d.name.c_str(), done, data);
        });
        return ok ? 0 : kError;
    }

    // The flag is not stored: for a known device the call succeeds, and canBeDefault() goes on
    // answering true.
    int setCanBeDefault(DeviceId device, bool) override {
        pulse::Device d;
        return sink(device, d) ? 0 : kUnknownDevice;
    }

    int canBeDefault(DeviceId device, bool& canBeDefault) override {
        pulse::Device d;
        if (!sink(device, d)) return kUnknownDevice;
        canBeDefault = true;
        return 0;
    }

    // Input on a sink means capturing what it plays, which needs a monitor source. A sink without
    // one has output only.
    bool hasStream(DeviceId device, Scope scope) override {
        pulse::Device d;
        return sink(device, d) && (scope == Scope::Output || !d.monitorSource.empty());
    }

    bool isAlive(DeviceId device) override {
        pulse::Device d;
        return sink(device, d);
    }

    // Loads a null sink and returns its device id. "My Cable" gives the arguments
    // sink_name=My_Cable sink_properties="device.description='My Cable'". The device is 0 on every
    // failure.
    int loadVirtualDevice(const std::string& name, DeviceId& device) override {
        device = 0;
        if (!acceptableVirtualName(name)) return kBadName;
        const std::string sinkName = sinkNameFor(name);
        const std::string arguments =
            "sink_name=" + sinkName + " sink_properties=\"device.description='" + name + "'\"";
        uint64_t connection = 0;
        {
            Utils::LockGuard guard(m_modulesLock);
            // Noted before the load, so that the comparison further down reveals a server lost at
            // any point in between.
            connection = m_connection;
        }
        IndexRequest request{m_context.get()};
        {
            pulse::Context::Lock lock(*m_context);
            if (!m_context->wait(pa_context_load_module(m_context->context(), "module-null-sink", arguments.c_str(),
                                                        &indexDone, &request)))
                return kError;
        }
        if (request.index == PA_INVALID_INDEX) return kError;
        // The load yields the module's index, not the sink's, so the sink is looked up by its
        // name.
        DeviceId found = 0;
        for (const auto& d : m_context->sinks())
            if (d.name == sinkName) found = idOf(d.index);
        {
            Utils::LockGuard guard(m_modulesLock);
            // A server lost meanwhile took the sink along; its index means another module on a successor.
            if (m_connection != connection) return kError;
            // Stored under the same guard as the connection check: a loss either shows in the
            // count or comes later and clears this entry with the rest.
            if (found != 0) {
                m_loadedModules[found] = request.index;
                device = found;
                return 0;
            }
        }
        // The module loaded but its sink was not listed, so it is taken down again rather than
        // left on the server.
        unloadModule(request.index);
        return kError;
    }

    // Works only for devices loaded through this object. The entry is taken out under the lock, so
    // of two simultaneous calls one finds it; the unload itself waits for the server and so runs
    // after the lock is released.
    int unloadVirtualDevice(DeviceId device) override {
        uint32_t module = PA_INVALID_INDEX;
        {
            Utils::LockGuard guard(m_modulesLock);
            auto it = m_loadedModules.find(device);
            if (it == m_loadedModules.end()) return kUnknownDevice;
            module = it->second;
            m_loadedModules.erase(it);
        }
        return unloadModule(module) ? 0 : kError;
    }

    // Duplicates are kept: a listener added twice is called twice per event and needs two
    // removals.
    int addSystemListener(SystemProperty property, SystemListenerProc proc, void* client) override {
        if (proc == nullptr) return kError;
        Utils::LockGuard guard(m_listenersLock);
        m_systemListeners.push_back({property, proc, client});
        return 0;
    }

    int removeSystemListener(SystemProperty property, SystemListenerProc proc, void* client) override {
        Utils::LockGuard guard(m_listenersLock);
        auto it = std::find_if(m_systemListeners.begin(), m_systemListeners.end(), [&](const SystemListener& l) {
            return l.property == property && l.proc == proc && l.client == client;
        });
        if (it == m_systemListeners.end()) return kError;
        m_systemListeners.erase(it);
        return 0;
    }

    // Formats are kept per device and scope, so the two sides of a device can differ.
    int getStreamFormat(DeviceId device, Scope scope, StreamFormat& format) override {
        pulse::Device d;
        if (!sink(device, d)) return kUnknownDevice;
        Utils::LockGuard guard(m_formatsLock);
        auto it = m_formats.find({device, scope});
        format = it == m_formats.end() ? defaultFormat() : it->second;
        return 0;
    }

    // Only stored here; nothing goes to the server. createIOProc() copies the format, so
    // procedures that exist already keep their old one.
    int setStreamFormat(DeviceId device, Scope scope, const StreamFormat& format) override {
        pulse::Device d;
        if (!sink(device, d)) return kUnknownDevice;
        if (!supported(format)) return kBadFormat;
        Utils::LockGuard guard(m_formatsLock);
        m_formats[{device, scope}] = format;
        return 0;
    }

    // The device has to exist at this moment. The entry outlives the device and stays until it is
    // removed.
    int addAliveListener(DeviceId device, DeviceListenerProc proc, void* client) override {
        pulse::Device d;
        if (proc == nullptr || !sink(device, d)) return kUnknownDevice;
        Utils::LockGuard guard(m_listenersLock);
        m_aliveListeners.push_back({device, proc, client});
        return 0;
    }

    int removeAliveListener(DeviceId device, DeviceListenerProc proc, void* client) override {
        Utils::LockGuard guard(m_listenersLock);
        auto it = std::find_if(m_aliveListeners.begin(), m_aliveListeners.end(), [&](const AliveListener& l) {
            return l.device == device && l.proc == proc && l.client == client;
        });
        if (it == m_aliveListeners.end()) return kError;
        m_aliveListeners.erase(it);
        return 0;
    }

    // Prepares a procedure without opening a stream; start() does that. The format and the target
    // name are copied now and stay fixed for the procedure's life.
    int createIOProc(DeviceId device, Scope scope, IOProc proc, void* client, IOProcId& id) override {
        pulse::Device d;
        if (proc == nullptr || !sink(device, d)) return kUnknownDevice;
        StreamFormat format;
        getStreamFormat(device, scope, format);
        auto p = std::make_unique<Proc>();
        p->device = device;
        p->scope = scope;
        p->proc = proc;
        p->client = client;
        // Output plays into the sink itself, input records from its monitor.
        p->target = scope == Scope::Output ? d.name : d.monitorSource;
        p->format = format;
        // One 10 ms cycle: 48000 / 100 * 4 = 1920 bytes. Multiplying last keeps whole frames when
        // the rate does not divide evenly: 22050 gives 220 frames, or 880 bytes.
        p->buffer.resize(static_cast<size_t>(format.sampleRate) / 100 * format.bytesPerFrame);
        pulse::Context::Lock lock(*m_context);
        id = m_nextProc++;
        m_procs[id] = std::move(p);
        return 0;
    }

    // The id alone picks the procedure; the device is not looked at. The stream is cut off before
    // the Proc is freed, as its callbacks point to it.
    int destroyIOProc(DeviceId, IOProcId id) override {
        pulse::Context::Lock lock(*m_context);
        auto it = m_procs.find(id);
        if (it == m_procs.end()) return kError;
        disconnect(*it->second);
        m_procs.erase(it);
        return 0;
    }

    // Opens the stream and returns without waiting: 0 means that the connection was requested, not
    // that audio flows yet. A procedure that already has a stream is left as it is.
    int start(DeviceId, IOProcId id) override {
        pulse::Context::Lock lock(*m_context);
        auto it = m_procs.find(id);
        if (it == m_procs.end()) return kError;
        Proc& p = *it->second;
        if (p.stream != nullptr) return 0;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(p.format.sampleRate),
                                  static_cast<uint8_t>(p.format.channelsPerFrame)};
        p.stream = pa_stream_new(m_context->context(),
                                 p.scope == Scope::Output ? "play-through out" : "play-through in", &spec, nullptr);
        if (p.stream == nullptr) return kError;
        const uint32_t block = static_cast<uint32_t>(p.buffer.size());
        pa_buffer_attr attr;
        // The value -1 leaves a setting to the server.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        // Four cycles are kept queued for playback, 40 ms, and the server asks for at least one
        // cycle at a time, which suits onWritable() as it writes whole cycles. For recording, the
        // fragment size asks for one cycle per delivery.
        attr.tlength = p.scope == Scope::Output ? 4 * block : static_cast<uint32_t>(-1);
        attr.minreq = p.scope == Scope::Output ? block : static_cast<uint32_t>(-1);
        attr.fragsize = p.scope == Scope::Input ? block : static_cast<uint32_t>(-1);
        // A device that goes away takes its streams with it instead of moving them elsewhere.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        int rc = 0;
        if (p.scope == Scope::Output) {
            pa_stream_set_write_callback(p.stream, &PulseAudioSystem::onWritable, &p);
            rc = pa_stream_connect_playback(p.stream, p.target.c_str(), &attr, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(p.stream, &PulseAudioSystem::onReadable, &p);
            rc = pa_stream_connect_record(p.stream, p.target.c_str(), &attr, flags);
        }
        if (rc < 0) {
            // Also resets the stream pointer; otherwise the next start() would take the procedure
            // for running and return 0.
            disconnect(p);
            return kError;
        }
        return 0;
    }

    // The procedure stays registered and can be started again under the same id.
    int stop(DeviceId, IOProcId id) override {
        // Holding the loop's lock means no cycle of the procedure is under way.
        pulse::Context::Lock lock(*m_context);
        auto it = m_procs.find(id);
        if (it == m_procs.end()) return kError;
        disconnect(*it->second);
        return 0;
    }

private:
    // Stream callbacks receive the address of this object, so it must stay in place and outlive
    // its connected stream.
    struct Proc {
        DeviceId device = 0;
        Scope scope = Scope::Output;
        IOProc proc = nullptr;
        void* client = nullptr;
        std::string target;
        StreamFormat format;
        std::vector<uint8_t> buffer;  // one 10 ms cycle
        pa_stream* stream = nullptr;
    };
    struct SystemListener {
        SystemProperty property;
        SystemListenerProc proc;
        void* client;
    };
    struct AliveListener {
        DeviceId device;
        DeviceListenerProc proc;
        void* client;
    };
    struct Event {
        bool alive = false;  // an alive change of device, else a system property
        DeviceId device = 0;
        SystemProperty property = SystemProperty::Devices;
    };

    // Searches a newly fetched list, so the id of a vanished sink fails. The output is left
    // untouched when nothing matches.
    bool sink(DeviceId device, pulse::Device& out) {
        if (device == 0) return false;
        for (auto& d : m_context->sinks())
            if (idOf(d.index) == device) {
                out = std::move(d);
                return true;
            }
        return false;
    }

    // Waits for the server's answer, so it must not be called on the loop thread.
    bool unloadModule(uint32_t module) {
        return m_context->run([&](pa_context_success_cb_t done, void* data) {
            return pa_context_unload_module(m_context->context(), module, done, data);
        });
    }

    // Call with the loop locked. The callbacks are cleared first, so no further cycle reaches the
    // Proc, which the caller may free next. Without a stream it does nothing, so repeated calls
    // are harmless.
    static void disconnect(Proc& p) {
        if (p.stream == nullptr) return;
        pa_stream_set_write_callback(p.stream, nullptr, nullptr);
        pa_stream_set_read_callback(p.stream, nullptr, nullptr);
        pa_stream_disconnect(p.stream);
        pa_stream_unref(p.stream);
        p.stream = nullptr;
    }

    // Loop thread: one cycle per 10 ms the stream can take.
    static void onWritableBody(pa_stream* stream, size_t writable, void* data) {
        auto* p = static_cast<Proc*>(data);
        const size_t block = p->buffer.size();
        // Whole cycles only: with 5000 bytes writable and a block of 1920, two cycles run and the
        // remaining 1160 bytes wait for a later request. An empty block would never end the loop,
        // hence the test.
        while (block > 0 && writable >= block) {
            // Cleared before each cycle, so whatever the procedure leaves unwritten plays as
            // silence, not as the previous cycle's sound.
            std::fill(p->buffer.begin(), p->buffer.end(), uint8_t{0});
            IOCycle cycle;
            cycle.output = p->buffer.data();
            cycle.outputBytes = block;
            p->proc(p->device, cycle, p->client);
            // With no free callback the library copies the data, so the buffer can be reused at
            // once.
            if (pa_stream_write(stream, p->buffer.data(), block, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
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

    // Loop thread: each captured fragment is one cycle.
    static void onReadableBody(pa_stream* stream, size_t, void* data) {
        auto* p = static_cast<Proc*>(data);
        const void* bytes = nullptr;
        size_t size = 0;
        // A peek that gives size 0 means there is nothing to read, and such a peek must not be
        // followed by a drop. So the loop ends there.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
            IOCycle cycle;
            // A hole stands for silence.
            if (bytes == nullptr) {
                // A hole can be longer than the buffer, so it is fed in pieces: 5000 bytes with a
                // 1920-byte buffer make cycles of 1920, 1920 and 1160.
                size_t left = size;
                while (left > 0) {
                    const size_t n = std::min(left, p->buffer.size());
                    std::fill_n(p->buffer.begin(), n, uint8_t{0});
                    cycle.input = p->buffer.data();
                    cycle.inputBytes = n;
                    p->proc(p->device, cycle, p->client);
                    left -= n;
                }
            } else {
                // Points straight into the library's memory, valid until the drop below, so the
                // procedure must not keep the pointer. The size is the fragment's own and need not
                // be 10 ms.
                cycle.input = bytes;
                cycle.inputBytes = size;
                p->proc(p->device, cycle, p->client);
            }
            // Moves on to the next fragment; without it the next peek would return the same data
            // again. Holes need it too.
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

    // Loop thread, loop locked. A lost server takes its devices, their streams and the null sinks loaded on it
    // along: listeners hear that the devices went (an empty list), and when a server answers again, of its devices.
    void onConnection(bool connected) {
        if (connected) {
            post({false, 0, SystemProperty::Devices});
            // The successor's defaults are told as changes from none.
            pa_operation* op = pa_context_get_server_info(m_context->context(), &PulseAudioSystem::onServerInfo, this);
            // Gives up only our reference; the request goes on and its callback still runs.
            if (op != nullptr) pa_operation_unref(op);
            return;
        }
        // The streams belonged to the lost connection. The Proc objects stay, so their ids remain
        // valid for start().
        for (auto& [id, proc] : m_procs) disconnect(*proc);
        {
            Utils::LockGuard guard(m_modulesLock);
            // Module indexes have a meaning only on the server that gave them out. The raised
            // count tells a loadVirtualDevice() under way that its index is void as well.
            m_loadedModules.clear();
            ++m_connection;
        }
        {
            Utils::LockGuard guard(m_formatsLock);
            // Keyed by device ids, which a new server may give to quite different sinks.
            m_formats.clear();
        }
        // Each device is taken once, because one event already reaches all its listeners; a second
        // would call them twice. Collecting first lets post() run without the listeners lock.
        std::vector<DeviceId> watched;
        {
            Utils::LockGuard guard(m_listenersLock);
            for (const auto& l : m_aliveListeners)
                if (std::find(watched.begin(), watched.end(), l.device) == watched.end()) watched.push_back(l.device);
        }
        for (const DeviceId device : watched) post({true, device, SystemProperty::Devices});
        post({false, 0, SystemProperty::Devices});
        // Without a default before, its loss is no change and is not reported.
        if (!m_defaults.defaultSink.empty()) post({false, 0, SystemProperty::DefaultOutputDevice});
        if (!m_defaults.defaultSource.empty()) post({false, 0, SystemProperty::DefaultInputDevice});
        m_defaults = pulse::ServerInfo();
    }

    // Loop thread.
    void onEvent(pa_subscription_event_type_t type, uint32_t index) {
        // The type packs two values, what the event concerns and what happened to it; the masks
        // separate them.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
            kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
            // Only arrivals and removals alter the list; a mere change, such as a new volume, is
            // passed over. A removed sink also reports to the listeners of that one device.
            post({false, 0, SystemProperty::Devices});
            if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                post({true, idOf(index), SystemProperty::Devices});
            return;
        }
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // The defaults are read back without waiting: the loop's thread cannot wait for itself.
            pa_operation* op = pa_context_get_server_info(m_context->context(), &PulseAudioSystem::onServerInfo, this);
            if (op != nullptr) pa_operation_unref(op);
        }
    }

    static void onServerInfoBody(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        if (info == nullptr) return;
        const std::string sink = pulse::processDefault(info->default_sink_name, "PULSE_SINK");
        const std::string source = pulse::processDefault(info->default_source_name, "PULSE_SOURCE");
        // A server event can come for other reasons, so a default counts as changed only when its
        // name differs from the one last seen.
        if (sink != self->m_defaults.defaultSink) self->post({false, 0, SystemProperty::DefaultOutputDevice});
        if (source != self->m_defaults.defaultSource) self->post({false, 0, SystemProperty::DefaultInputDevice});
        self->m_defaults.defaultSink = sink;
        self->m_defaults.defaultSource = source;
    }

    // Nothing may unwind through the library's frames.
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
        try {
            onServerInfoBody(context, info, data);
        } catch (...) {
        }
    }

    // Never waits for a listener, so the loop thread can call it while locked. The lock is
    // released before the wake-up, so the notifier does not wake just to block on it.
    void post(const Event& event) {
        {
            Utils::LockGuard guard(m_eventsLock);
            m_events.push_back(event);
        }
        m_eventsReady.notify_one();
    }

    // The notification thread: listeners run here, outside every lock of ours and of the loop, so they may call
    // back into this object (a play-through stops itself when its device goes).
    void notify() {
        for (;;) {
            Event event;
            {
                Utils::UniqueLock guard(m_eventsLock);
                // The condition covers spurious wake-ups as well as events posted before the wait
                // began.
                guard.wait(m_eventsReady, [this]() REQUIRES(m_eventsLock) { return m_stopping || !m_events.empty(); });
                if (m_stopping) return;
                event = m_events.front();
                m_events.pop_front();
            }
            if (event.alive) {
                std::vector<AliveListener> listeners;
                {
                    Utils::LockGuard guard(m_listenersLock);
                    // Works on a copy, since a listener may add or remove entries while it runs.
                    // One added meanwhile is first called for a later event.
                    listeners = m_aliveListeners;
                }
                const DeviceProperty property = DeviceProperty::IsAlive;
                for (const auto& l : listeners)
                    if (l.device == event.device && stillAlive(l)) l.proc(event.device, &property, 1, l.client);
            } else {
                std::vector<SystemListener> listeners;
                {
                    Utils::LockGuard guard(m_listenersLock);
                    listeners = m_systemListeners;
                }
                for (const auto& l : listeners)
                    if (l.property == event.property && stillListening(l)) l.proc(&event.property, 1, l.client);
            }
        }
    }

    // Asked just before each call: an earlier listener of the same round may have removed this
    // one, and it must then not be called from the stale copy.
    bool stillAlive(const AliveListener& l) {
        Utils::LockGuard guard(m_listenersLock);
        return std::any_of(m_aliveListeners.begin(), m_aliveListeners.end(), [&](const AliveListener& x) {
            return x.device == l.device && x.proc == l.proc && x.client == l.client;
        });
    }

    // The same check for system listeners, matching property, procedure and client.
    bool stillListening(const SystemListener& l) {
        Utils::LockGuard guard(m_listenersLock);
        return std::any_of(m_systemListeners.begin(), m_systemListeners.end(), [&](const SystemListener& x) {
            return x.property == l.property && x.proc == l.proc && x.client == l.client;
        });
    }

    std::unique_ptr<pulse::Context> m_context;
    // Loop thread (after construction).
    pulse::ServerInfo m_defaults;
    // Changed with the loop locked.
    std::map<IOProcId, std::unique_ptr<Proc>> m_procs;
    // Counts up and is not reset on a lost server, so an old id does not come to mean another
    // procedure.
    IOProcId m_nextProc = 1;
    // The null sinks this object loaded, by device.
    Utils::Mutex m_modulesLock;
    // Holds module indexes, which unloading needs, not sink indexes.
    std::map<DeviceId, uint32_t> m_loadedModules GUARDED_BY(m_modulesLock);
    uint64_t m_connection GUARDED_BY(m_modulesLock) = 0;  // counts the servers lost
    Utils::Mutex m_formatsLock;
    std::map<std::pair<DeviceId, Scope>, StreamFormat> m_formats GUARDED_BY(m_formatsLock);
    Utils::Mutex m_listenersLock;
    std::vector<SystemListener> m_systemListeners GUARDED_BY(m_listenersLock);
    std::vector<AliveListener> m_aliveListeners GUARDED_BY(m_listenersLock);
    Utils::Mutex m_eventsLock;
    std::condition_variable m_eventsReady;
    std::deque<Event> m_events GUARDED_BY(m_eventsLock);
    bool m_stopping GUARDED_BY(m_eventsLock) = false;
    std::thread m_notifier;
};

}  // namespace

// Fallback for implementations without virtual devices: loading fails, and the device is set to 0
// so that the caller does not read a leftover value.
int AudioSystem::loadVirtualDevice(const std::string&, DeviceId& device) {
    device = 0;
    return kError;
}

int AudioSystem::unloadVirtualDevice(DeviceId) { return kError; }

// Returns null when no connection can be made; otherwise the caller owns the system, which in turn
// owns the connection.
std::unique_ptr<AudioSystem> CreatePulseAudioSystem(const std::string& server) {
    auto context = pulse::Context::connect(server, "Corvana devices");
    if (!context) return nullptr;
    return std::make_unique<PulseAudioSystem>(std::move(context));
}

}  // namespace mediakit
