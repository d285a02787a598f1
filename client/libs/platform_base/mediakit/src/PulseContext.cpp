#include "PulseContext.h"

#include "cvn_platform_cholders/Pulse.h"

#include <cstdlib>

namespace mediakit::pulse {

void stateChanged(pa_context* context, void* data) {
    auto* self = static_cast<Context*>(data);
    self->signal();
    // Nothing may unwind through the library's frames.
    try {
        const pa_context_state_t state = pa_context_get_state(context);
        if (context == self->m_pending) {
            self->pendingChanged(state);
            return;
        }
        if (context != self->m_context) return;
        if (self->m_stateHandler) self->m_stateHandler(state);
        if (!PA_CONTEXT_IS_GOOD(state)) self->lost();
    } catch (...) {
    }
}

void retryNow(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    try {
        static_cast<Context*>(data)->tryAgain();
    } catch (...) {
    }
}

std::string processDefault(const char* serverDefault, const char* variable) {
    const char* own = std::getenv(variable);
    if (own != nullptr && *own != '\0') return own;
    return serverDefault != nullptr ? serverDefault : "";
}

namespace {

struct ListRequest {
    Context* context;
    std::vector<Device>* out;
    bool done = false;
};

void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* request = static_cast<ListRequest*>(data);
    if (eol != 0 || info == nullptr) {
        request->done = true;
        request->context->signal();
        return;
    }
    Device d;
    d.index = info->index;
    d.name = info->name ? info->name : "";
    d.description = info->description ? info->description : d.name;
    d.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
    d.volume = info->volume;
    request->out->push_back(std::move(d));
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* request = static_cast<ListRequest*>(data);
    if (eol != 0 || info == nullptr) {
        request->done = true;
        request->context->signal();
        return;
    }
    Device d;
    d.index = info->index;
    d.name = info->name ? info->name : "";
    d.description = info->description ? info->description : d.name;
    d.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    d.volume = info->volume;
    request->out->push_back(std::move(d));
}

struct ServerRequest {
    Context* context;
    ServerInfo* out;
};

void serverInfoDone(pa_context*, const pa_server_info* info, void* data) {
    auto* request = static_cast<ServerRequest*>(data);
    if (info != nullptr) {
        request->out->defaultSink = processDefault(info->default_sink_name, "PULSE_SINK");
        request->out->defaultSource = processDefault(info->default_source_name, "PULSE_SOURCE");
    }
    request->context->signal();
}

struct SuccessRequest {
    Context* context;
    bool ok = false;
};

void successDone(pa_context*, int success, void* data) {
    auto* request = static_cast<SuccessRequest*>(data);
    request->ok = success != 0;
    request->context->signal();
}

void subscriptionEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* data) {
    auto* handler = static_cast<std::function<void(pa_subscription_event_type_t, uint32_t)>*>(data);
    // Nothing may unwind through the library's frames.
    try {
        if (*handler) (*handler)(type, index);
    } catch (...) {
    }
}

}  // namespace

std::unique_ptr<Context> Context::connect(const std::string& server, const char* clientName) {
    std::unique_ptr<Context> c(new Context());
    c->m_server = server;
    c->m_clientName = clientName;
    c->m_loop = pa_threaded_mainloop_new();
    if (c->m_loop == nullptr) return nullptr;
    c->m_context = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), clientName);
    if (c->m_context == nullptr) return nullptr;
    pa_context_set_state_callback(c->m_context, &stateChanged, c.get());
    if (pa_context_connect(c->m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0)
        return nullptr;
    if (pa_threaded_mainloop_start(c->m_loop) < 0) return nullptr;
    Lock lock(*c);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->m_context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) return nullptr;
        pa_threaded_mainloop_wait(c->m_loop);
    }
    return c;
}

Context::~Context() {
    if (m_loop != nullptr) pa_threaded_mainloop_stop(m_loop);
    // The loop no longer runs: what it would have called goes now.
    if (m_retry != nullptr) pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
    dropPending();
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop != nullptr) pa_threaded_mainloop_free(m_loop);
}

bool Context::alive() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }

Context::Lock::Lock(const Context& context) : m_loop(context.inLoopThread() ? nullptr : context.loop()) {
    if (m_loop != nullptr) pa_threaded_mainloop_lock(m_loop);
}

Context::Lock::~Lock() {
    if (m_loop != nullptr) pa_threaded_mainloop_unlock(m_loop);
}

bool Context::wait(pa_operation* operation) {
    if (operation == nullptr) return false;
    const cvn::cholders::PaOperationPtr owned(operation);
    // The loop's thread cannot wait for itself.
    if (inLoopThread()) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!alive()) {
            pa_operation_cancel(operation);
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    return pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

std::vector<Device> Context::sinks() {
    std::vector<Device> out;
    if (inLoopThread()) return out;
    Lock lock(*this);
    ListRequest request{this, &out};
    if (!wait(pa_context_get_sink_info_list(m_context, &sinkInfo, &request))) out.clear();
    return out;
}

std::vector<Device> Context::sources() {
    std::vector<Device> out;
    if (inLoopThread()) return out;
    Lock lock(*this);
    ListRequest request{this, &out};
    if (!wait(pa_context_get_source_info_list(m_context, &sourceInfo, &request))) out.clear();
    return out;
}

bool Context::serverInfo(ServerInfo& info) {
    if (inLoopThread()) return false;
    Lock lock(*this);
    ServerRequest request{this, &info};
    return wait(pa_context_get_server_info(m_context, &serverInfoDone, &request));
}

bool Context::run(const std::function<pa_operation*(pa_context_success_cb_t, void*)>& start) {
    if (inLoopThread()) return false;
    Lock lock(*this);
    SuccessRequest request{this};
    return wait(start(&successDone, &request)) && request.ok;
}

void Context::setStateHandler(std::function<void(pa_context_state_t)> handler) {
    Lock lock(*this);
    m_stateHandler = std::move(handler);
}

void Context::subscribe(pa_subscription_mask_t mask,
                        std::function<void(pa_subscription_event_type_t, uint32_t)> handler) {
    Lock lock(*this);
    m_subscriber = std::move(handler);
    m_mask = mask;
    pa_context_set_subscribe_callback(m_context, &subscriptionEvent, &m_subscriber);
    pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
}

void Context::reconnectEvery(std::chrono::milliseconds pause, std::function<void(bool connected)> handler) {
    Lock lock(*this);
    m_reconnectPause = pause;
    m_reconnectHandler = std::move(handler);
    if (m_reconnectHandler) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) lost();
        return;
    }
    if (m_retry != nullptr) pa_threaded_mainloop_get_api(m_loop)->time_restart(m_retry, nullptr);
    dropPending();
}

void Context::lost() {
    if (!m_reconnectHandler || m_lost) return;
    m_lost = true;
    m_reconnectHandler(false);
    scheduleRetry();
}

void Context::scheduleRetry() {
    if (!m_reconnectHandler) return;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::chrono::microseconds(m_reconnectPause).count()));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    if (m_retry == nullptr)
        m_retry = api->time_new(api, &when, &retryNow, this);
    else
        api->time_restart(m_retry, &when);
}

void Context::tryAgain() {
    if (!m_reconnectHandler) return;
    if (m_pending != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pending))) return;
    // A failed attempt is let go here, outside its own callbacks.
    dropPending();
    m_pending = pa_context_new(pa_threaded_mainloop_get_api(m_loop), m_clientName.c_str());
    if (m_pending == nullptr) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(m_pending, &stateChanged, this);
    if (pa_context_connect(m_pending, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0)
        scheduleRetry();
}

void Context::pendingChanged(pa_context_state_t state) {
    if (!PA_CONTEXT_IS_GOOD(state)) {
        scheduleRetry();
        return;
    }
    if (state != PA_CONTEXT_READY) return;
    pa_context* old = m_context;
    m_context = m_pending;
    m_pending = nullptr;
    m_lost = false;
    pa_context_set_state_callback(old, nullptr, nullptr);
    pa_context_set_subscribe_callback(old, nullptr, nullptr);
    pa_context_unref(old);
    if (m_subscriber) {
        pa_context_set_subscribe_callback(m_context, &subscriptionEvent, &m_subscriber);
        pa_operation* op = pa_context_subscribe(m_context, m_mask, nullptr, nullptr);
        if (op != nullptr) pa_operation_unref(op);
    }
    if (m_reconnectHandler) m_reconnectHandler(true);
}

void Context::dropPending() {
    if (m_pending == nullptr) return;
    pa_context_set_state_callback(m_pending, nullptr, nullptr);
    pa_context_disconnect(m_pending);
    pa_context_unref(m_pending);
    m_pending = nullptr;
}

}  // namespace mediakit::pulse
