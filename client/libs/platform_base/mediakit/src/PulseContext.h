#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mediakit::pulse {

struct Device {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::string monitorSource;  // sinks: the source that carries what they play
    bool isMonitor = false;     // sources: the monitor of a sink
    pa_cvolume volume{};
};

struct ServerInfo {
    std::string defaultSink;
    std::string defaultSource;
};

// The device a stream of this process that names none goes to: the process's own choice (PULSE_SINK or
// PULSE_SOURCE, as libpulse reads them) before the server's default.
std::string processDefault(const char* serverDefault, const char* variable);

// A connection on a threaded main loop. The loop's thread runs every stream and subscription callback, with the
// loop locked; other threads lock it (Lock) around their calls.
class Context {
public:
    // Null when the server cannot be reached.
    static std::unique_ptr<Context> connect(const std::string& server, const char* clientName);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    bool inLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop) != 0; }
    bool alive() const;

    // Locks the loop, except on its own thread, which already holds it.
    class Lock {
    public:
        explicit Lock(const Context& context);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // With the loop locked, from another thread: waits for the operation to end; false when the connection went.
    bool wait(pa_operation* operation);
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Each locks the loop and waits; empty answers when the connection is gone or on the loop's own thread.
    std::vector<Device> sinks();
    std::vector<Device> sources();
    bool serverInfo(ServerInfo& info);
    // A command answering success (volume, default); false on failure.
    bool run(const std::function<pa_operation*(pa_context_success_cb_t, void*)>& start);

    // Called on the loop's thread, loop locked, on every state change after the connection was made.
    void setStateHandler(std::function<void(pa_context_state_t)> handler);

    // Events of the subscription mask, on the loop's thread.
    void subscribe(pa_subscription_mask_t mask, std::function<void(pa_subscription_event_type_t, uint32_t)> handler);

    // From now on a lost connection is made again on the loop's thread, tried every pause until a server answers,
    // and the subscription is renewed on it; until then the calls answer as without a connection. The handler runs
    // on the loop's thread, loop locked: false when the connection goes, true when its successor is ready. An empty
    // handler stops this, and the attempt under way with it.
    void reconnectEvery(std::chrono::milliseconds pause, std::function<void(bool connected)> handler);

private:
    Context() = default;
    // Loop thread, loop locked.
    void lost();
    void scheduleRetry();
    void tryAgain();
    void pendingChanged(pa_context_state_t state);
    void dropPending();

    std::string m_server;
    std::string m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    // Swapped for its successor on the loop's thread with the loop locked; read with the loop locked.
    pa_context* m_context = nullptr;
    std::function<void(pa_subscription_event_type_t, uint32_t)> m_subscriber;
    pa_subscription_mask_t m_mask = PA_SUBSCRIPTION_MASK_NULL;
    std::function<void(pa_context_state_t)> m_stateHandler;
    // Reconnection, loop locked: the connection being made, and the pause before the next attempt.
    std::function<void(bool)> m_reconnectHandler;
    std::chrono::milliseconds m_reconnectPause{0};
    pa_context* m_pending = nullptr;
    pa_time_event* m_retry = nullptr;
    bool m_lost = false;
    friend void stateChanged(pa_context*, void*);
    friend void retryNow(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
};

}  // namespace mediakit::pulse
