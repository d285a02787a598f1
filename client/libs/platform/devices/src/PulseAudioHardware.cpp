/*
 * Keeps one libpulse connection on a threaded main loop and offers blocking calls over its
 * asynchronous interface. A call takes the loop lock, waits in ready() for a connection, starts an
 * operation and sleeps in wait() until a callback on the server thread signals. In the other
 * direction, state and subscription callbacks on that thread raise the events. The lock guards the
 * context, the watched devices and the pending checks alike. After a loss, a timer and the next
 * blocking call both try to connect again.
 */
#include "cvn_platform_devices/AudioHardware.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cvn::devices {
namespace {

// The device a stream of this process that names none goes to: the process's own choice (PULSE_SINK or
// PULSE_SOURCE, as libpulse reads them) before the server's default.
std::string processDefault(const char* serverDefault, const char* variable) {
    // With PULSE_SINK set to "usb" the result is "usb" whatever the server says. Unset and empty
    // variables count the same, and with no server default either the result is an empty string.
    const char* own = std::getenv(variable);
    if (own != nullptr && *own != '\0') return own;
    return serverDefault != nullptr ? serverDefault : "";
}

using OperationPtr = cholders::PaOperationPtr;

// Counted from the moment the timer is armed: after a loss at 0 s, attempts follow at about 0.5 s,
// 1.0 s and so on.
constexpr pa_usec_t kRetryPause = 500 * PA_USEC_PER_MSEC;

// Holds the server thread's lock for a scope.
class Locked {
public:
    // The lock belongs to the loop's thread as well, which holds it while it runs callbacks. The
    // callbacks below therefore take no lock of their own.
    explicit Locked(pa_threaded_mainloop* m) : m_m(m) { pa_threaded_mainloop_lock(m_m); }
    ~Locked() { pa_threaded_mainloop_unlock(m_m); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* m_m;
};

// PA_VOLUME_NORM is 65536, so channels at 32768 and 65536 average 49152 and give 0.75. Values
// above 1.0 are possible for amplified devices.
float averageScalar(const pa_cvolume& v) {
    return static_cast<float>(pa_cvolume_avg(&v)) / static_cast<float>(PA_VOLUME_NORM);
}

class PulseAudioHardware final : public AudioHardware {
public:
    // The connection is begun before the thread starts; its progress is made once the loop runs,
    // so construction does not wait for a server.
    explicit PulseAudioHardware(Events events) : m_events(std::move(events)) {
        m_loop.reset(pa_threaded_mainloop_new());
        pa_threaded_mainloop_set_name(m_loop.get(), "pulse-devices");
        {
            Locked lock(m_loop.get());
            connect();
        }
        if (pa_threaded_mainloop_start(m_loop.get()) < 0) LOGF(Log::WRN, "[devices] sound server thread did not start");
    }

    // Timer and context are taken down under the lock, so no callback runs meanwhile. The lock is
    // released before the stop, which joins the thread; that thread needs the lock to finish.
    ~PulseAudioHardware() override {
        {
            Locked lock(m_loop.get());
            if (m_retry) pa_threaded_mainloop_get_api(m_loop.get())->time_free(m_retry);
            m_retry = nullptr;
            dropContext();
        }
        pa_threaded_mainloop_stop(m_loop.get());
    }

    // Three reads in a row under one lock. The devices are appended to out, so the caller passes
    // an empty snapshot; after a failure it holds what was read until then.
    bool snapshot(AudioSnapshot& out, int& error) override {
        Locked lock(m_loop.get());
        if (!ready(error)) return false;
        struct Read {
            PulseAudioHardware* self;
            AudioSnapshot* out;
        } read{this, &out};
        // List callbacks run once per device with eol 0 and once more with a nonzero eol and no
        // info. That last call wakes the waiting thread.
        auto sinks = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol != 0) return pa_threaded_mainloop_signal(r->self->m_loop.get(), 0);
            r->out->playout.push_back(
                {info->index, info->name ? info->name : "", info->description ? info->description : ""});
        };
        auto sources = [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol != 0) return pa_threaded_mainloop_signal(r->self->m_loop.get(), 0);
            // A monitor source records what a sink plays and is no microphone, so it is left out.
            if (info->monitor_of_sink != PA_INVALID_INDEX) return;
            r->out->record.push_back(
                {info->index, info->name ? info->name : "", info->description ? info->description : ""});
        };
        auto server = [](pa_context*, const pa_server_info* info, void* user) {
            auto* r = static_cast<Read*>(user);
            if (info) {
                r->out->defaultPlayout = processDefault(info->default_sink_name, "PULSE_SINK");
                r->out->defaultRecord = processDefault(info->default_source_name, "PULSE_SOURCE");
            }
            pa_threaded_mainloop_signal(r->self->m_loop.get(), 0);
        };
        if (!wait(pa_context_get_sink_info_list(m_context.get(), sinks, &read), error)) return false;
        if (!wait(pa_context_get_source_info_list(m_context.get(), sources, &read), error)) return false;
        if (!wait(pa_context_get_server_info(m_context.get(), server, &read), error)) return false;
        return true;
    }

    bool volume(bool input, uint32_t index, float& scalar) override {
        Locked lock(m_loop.get());
        int error = 0;
        if (!ready(error)) return false;
        pa_cvolume v{};
        // The comma expression stores the scalar after a successful read; on failure the caller's
        // value stays untouched.
        return readVolume(input, index, v, error) && (scalar = averageScalar(v), true);
    }

    void setVolume(bool input, uint32_t index, float scalar) override {
        Locked lock(m_loop.get());
        int error = 0;
        pa_cvolume v{};
        // The current volume is read first because the new one must have the device's channel
        // count.
        if (!ready(error) || !readVolume(input, index, v, error)) return;
        // 0.5 becomes 32768. Rounding, rather than cutting off, lets a value from averageScalar
        // come back as the same step.
        const auto value = static_cast<pa_volume_t>(std::lround(scalar * static_cast<float>(PA_VOLUME_NORM)));
        pa_cvolume_set(&v, v.channels, value);
        auto done = [](pa_context*, int, void* user) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
        };
        wait(input ? pa_context_set_source_volume_by_index(m_context.get(), index, &v, done, m_loop.get())
                   : pa_context_set_sink_volume_by_index(m_context.get(), index, &v, done, m_loop.get()),
             error);
    }

    void watchVolume(bool input, uint32_t index) override {
        Locked lock(m_loop.get());
        // The new device is recorded even when no server answers, so the watch takes effect once a
        // connection is ready.
        m_watched[input ? 0 : 1] = index;
        m_watchedVolume[input ? 0 : 1].reset();
        int error = 0;
        pa_cvolume v{};
        // The volume at the start is the baseline: a later event with the same average stays
        // silent. If this read fails the baseline is empty, and the next change event is reported
        // whatever its volume.
        if (index != UINT32_MAX && ready(error) && readVolume(input, index, v, error))
            m_watchedVolume[input ? 0 : 1] = pa_cvolume_avg(&v);
    }

    bool loadModule(const std::string& name, const std::string& arguments, uint32_t& index, int& error) override {
        Locked lock(m_loop.get());
        if (!ready(error)) return false;
        struct Load {
            pa_threaded_mainloop* loop;
            // Starts as invalid, so a load that ends without an index is told apart from a loaded
            // module.
            uint32_t index = PA_INVALID_INDEX;
        } load{m_loop.get()};
        auto done = [](pa_context*, uint32_t idx, void* user) {
            auto* l = static_cast<Load*>(user);
            l->index = idx;
            pa_threaded_mainloop_signal(l->loop, 0);
        };
        if (!wait(pa_context_load_module(m_context.get(), name.c_str(), arguments.c_str(), done, &load), error))
            return false;
        // The operation also completes when the server refuses the module; the index, not wait(),
        // tells whether it was loaded.
        if (load.index == PA_INVALID_INDEX) {
            error = pa_context_errno(m_context.get());
            return false;
        }
        index = load.index;
        return true;
    }

    bool unloadModule(uint32_t index, int& error) override {
        Locked lock(m_loop.get());
        if (!ready(error)) return false;
        struct Unload {
            pa_threaded_mainloop* loop;
            bool ok = false;
        } unload{m_loop.get()};
        auto done = [](pa_context*, int success, void* user) {
            auto* u = static_cast<Unload*>(user);
            u->ok = success != 0;
            pa_threaded_mainloop_signal(u->loop, 0);
        };
        if (!wait(pa_context_unload_module(m_context.get(), index, done, &unload), error)) return false;
        // Here too, a completed operation can carry a refusal, so the error is taken from the
        // context.
        if (!unload.ok) error = pa_context_errno(m_context.get());
        return unload.ok;
    }

private:
    // Under the loop lock.
    void connect() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        m_context.reset(pa_context_new(api, "Corvana devices"));
        // The callbacks are set before connecting so that no state change is missed.
        pa_context_set_state_callback(m_context.get(), &PulseAudioHardware::onState, this);
        pa_context_set_subscribe_callback(m_context.get(), &PulseAudioHardware::onSubscription, this);
        // Every refresh retries; the outage is logged once, until a connection succeeds again.
        if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && !m_noServerLogged) {
            m_noServerLogged = true;
            LOGF(Log::INF, "[devices] no sound server: %s", pa_strerror(pa_context_errno(m_context.get())));
        }
    }

    // The callbacks are cleared first: disconnecting changes the state, and onState would
    // otherwise take our own teardown for a lost server.
    void dropContext() {
        if (!m_context) return;
        pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
        pa_context_disconnect(m_context.get());
        m_context.reset();
        // The connection's operations are cancelled with it: no callback reaches these any more.
        m_checks.clear();
    }

    // Under the loop lock: waits for the connection; a failed one is tried once more, since the server may have
    // come up (or back) since.
    bool ready(int& error) {
        // At most one reconnect per call, so a caller is not held for as long as the server is
        // away. The error left in place is that of the second attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(m_context.get());
                if (state == PA_CONTEXT_READY) {
                    m_noServerLogged = false;
                    return true;
                }
                // A context that could not even begin to connect is not good either, so a failed
                // connect() leads out of the loop instead of into a wait nobody ends.
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                // Waiting releases the lock, so the server thread can go on connecting. Any signal
                // on the loop ends the wait, hence the state is looked at again each time.
                pa_threaded_mainloop_wait(m_loop.get());
            }
            error = pa_context_errno(m_context.get());
            if (attempt == 0) {
                dropContext();
                connect();
            }
        }
        return false;
    }

    // Under the loop lock: waits until the operation is done or the connection fails.
    bool wait(pa_operation* raw, int& error) {
        OperationPtr op(raw);
        // No operation means the request could not be sent, so there is no callback to wait for.
        if (!op) {
            error = pa_context_errno(m_context.get());
            return false;
        }
        // The state is checked after every wake-up, since a signal may belong to another caller.
        // The context is checked too, because a dead connection would leave the operation without
        // an answer.
        while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()))) break;
            pa_threaded_mainloop_wait(m_loop.get());
        }
        if (pa_operation_get_state(op.get()) == PA_OPERATION_DONE) return true;
        error = pa_context_errno(m_context.get());
        return false;
    }

    // The caller holds the lock and has been through ready(). The callbacks write into this frame,
    // which stays alive while wait() blocks.
    bool readVolume(bool input, uint32_t index, pa_cvolume& v, int& error) {
        struct Read {
            pa_threaded_mainloop* loop;
            pa_cvolume* v;
            bool found = false;
        } read{m_loop.get(), &v};
        auto sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol != 0) return pa_threaded_mainloop_signal(r->loop, 0);
            *r->v = info->volume;
            r->found = true;
        };
        auto source = [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol != 0) return pa_threaded_mainloop_signal(r->loop, 0);
            *r->v = info->volume;
            r->found = true;
        };
        pa_operation* op = input ? pa_context_get_source_info_by_index(m_context.get(), index, source, &read)
                                 : pa_context_get_sink_info_by_index(m_context.get(), index, sink, &read);
        // A finished operation is not enough: for an index the server does not know, the end
        // arrives without any info, and found stays false.
        return wait(op, error) && read.found;
    }

    // Server thread, under the loop lock. A lost server counts as a change of the devices (there are none now), and
    // so does its return; meanwhile a connection is tried every kRetryPause.
    static void onState(pa_context* c, void* user) {
        auto* self = static_cast<PulseAudioHardware*>(user);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            const auto mask = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            // Subscriptions belong to one connection, so every new one has to subscribe again.
            // Releasing the operation at once does not cancel it, and its result is not needed.
            OperationPtr(pa_context_subscribe(c, mask, nullptr, nullptr));
            // A first connection that succeeds straight away raises no event, since nothing was
            // lost before it.
            if (self->m_lost) {
                self->m_lost = false;
                LOGF(Log::INF, "[devices] sound server back");
                self->changed();
            }
        } else if (!PA_CONTEXT_IS_GOOD(state) && !self->m_lost) {
            // Set before the events go out and tested above, so further failed attempts of the
            // same outage neither log nor notify again.
            self->m_lost = true;
            LOGF(Log::INF, "[devices] sound server lost: %s", pa_strerror(pa_context_errno(c)));
            self->armRetry();
            self->changed();
        }
        // Wakes the threads sleeping in ready() and wait(); without it they would not notice that
        // the connection came up or failed.
        pa_threaded_mainloop_signal(self->m_loop.get(), 0);
    }

    // The handler is the owner's code, and an exception from it must not pass through libpulse's C
    // frames.
    void changed() {
        try {
            if (m_events.devicesChanged) m_events.devicesChanged();
        } catch (...) {
            LOGF(Log::FLT, "[devices] exception in a devices event");
        }
    }

    // Under the loop lock.
    void armRetry() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kRetryPause);
        // One timer event is created and then reused. A timer that has fired stays allocated, so
        // restarting it is enough.
        if (m_retry)
            api->time_restart(m_retry, &when);
        else
            m_retry = api->time_new(api, &when, &PulseAudioHardware::onRetry, this);
    }

    // Server thread, under the loop lock: connects again while the server is lost.
    static void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        auto* self = static_cast<PulseAudioHardware*>(user);
        // The connection is back, so the chain of retries ends by not arming the timer again.
        if (!self->m_lost) return;
        // A context that is still connecting, perhaps begun by ready() in the meantime, is left to
        // finish.
        if (!self->m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context.get()))) {
            self->dropContext();
            self->connect();
        }
        self->armRetry();
    }

    // Sorts server events: a change of the server's settings, and a device added or removed, lead
    // to devicesChanged; a change of the watched device starts a volume read. That read is
    // asynchronous because this is the loop's own thread, where waiting for an answer would block
    // the very thread that delivers it.
    static void onSubscription(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* user) {
        auto* self = static_cast<PulseAudioHardware*>(user);
        try {
            const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                if (self->m_events.devicesChanged) self->m_events.devicesChanged();
                return;
            }
            const bool input = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
            if (facility != PA_SUBSCRIPTION_EVENT_SINK && !input) return;
            if (type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                if (self->m_events.devicesChanged) self->m_events.devicesChanged();
                return;
            }
            // A change event also comes for state and mute changes: only a new volume of the watched device counts.
            if (index != self->m_watched[input ? 0 : 1]) return;
            // Kept here, not by the operation: a connection that ends first cancels it without a last callback.
            self->m_checks.push_back(std::make_unique<VolumeCheck>(VolumeCheck{self, input, index}));
            // The pointer stays valid when m_checks grows, because the vector moves the owning
            // pointers and not the checks themselves.
            VolumeCheck* check = self->m_checks.back().get();
            pa_operation* op = input ? pa_context_get_source_info_by_index(c, index, &VolumeCheck::source, check)
                                     : pa_context_get_sink_info_by_index(c, index, &VolumeCheck::sink, check);
            // No callback will come to remove the check, so it is taken out here. It is still the
            // last one, as the lock has been held since it was added.
            if (!op) {
                self->m_checks.pop_back();
                return;
            }
            // This gives up our reference but does not cancel the read, whose callbacks still
            // arrive.
            pa_operation_unref(op);
        } catch (...) {
            LOGF(Log::FLT, "[devices] exception in a sound server event");
        }
    }

    // The volume read of one change event; its owner lets it go at the end of the list.
    struct VolumeCheck {
        PulseAudioHardware* self;
        bool input;
        uint32_t index;
        static void sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
            static_cast<VolumeCheck*>(user)->step(info ? &info->volume : nullptr, eol);
        }
        static void source(pa_context*, const pa_source_info* info, int eol, void* user) {
            static_cast<VolumeCheck*>(user)->step(info ? &info->volume : nullptr, eol);
        }
        void step(const pa_cvolume* v, int eol) {
            if (eol != 0) {
                // This destroys the check itself, so nothing of it may be touched afterwards.
                self->finished(this);
                return;
            }
            const int side = input ? 0 : 1;
            // watchVolume may have chosen another device between the request and this answer; the
            // old device's volume must not become the new baseline.
            if (self->m_watched[side] != index) return;
            const pa_volume_t now = pa_cvolume_avg(v);
            // Compares averages, so a mute is silent, and so is a pure balance change: channels at
            // 40000 and 20000 average 30000, and so do 20000 and 40000.
            if (self->m_watchedVolume[side] == now) return;
            // Stored before the handler runs, so an exception from it does not cause the same
            // volume to be reported again.
            self->m_watchedVolume[side] = now;
            try {
                if (self->m_events.volumeChanged) self->m_events.volumeChanged(input, index);
            } catch (...) {
                LOGF(Log::FLT, "[devices] exception in a volume event");
            }
        }
    };

    // Under the loop lock; the check goes with it.
    void finished(const VolumeCheck* check) {
        // Looked up by address because answers need not remove the checks from the end of the
        // list.
        const auto it =
            std::find_if(m_checks.begin(), m_checks.end(), [check](const auto& c) { return c.get() == check; });
        if (it != m_checks.end()) m_checks.erase(it);
    }

    const Events m_events;
    // Declared before the context, so the loop is destroyed after the context that runs on it.
    cholders::PaThreadedMainloopPtr m_loop;
    // Under the loop lock.
    cholders::PaContextPtr m_context;
    uint32_t m_watched[2] = {UINT32_MAX, UINT32_MAX};  // 0 record, 1 playout
    // Last known average per direction, indexed like m_watched; empty until a read for the watched
    // device has succeeded.
    std::optional<pa_volume_t> m_watchedVolume[2];
    bool m_noServerLogged = false;
    // Set from the loss of a connection until one is ready again.
    bool m_lost = false;
    // A plain pointer into the loop, null until the first loss; the destructor frees it while the
    // loop still exists.
    pa_time_event* m_retry = nullptr;
    // Under the loop lock: the volume reads still under way on the connection.
    std::vector<std::unique_ptr<VolumeCheck>> m_checks;
};

}  // namespace

std::unique_ptr<AudioHardware> AudioHardware::createPulse(Events events) {
    return std::make_unique<PulseAudioHardware>(std::move(events));
}

}  // namespace cvn::devices
