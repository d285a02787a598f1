/*
 * Reports a controller's state changes to native slots through the signal and to the pages as
 * named events, all of which pass through send. Only notifyStateChanged and its Async form fire
 * the signal, and they do so before the event goes out. An event without data carries an undefined
 * value.
 */
#include "Utils/Signals/WithStateChangedSignal.h"

#include <cstdint>

namespace Controllers {

namespace {

void send(const std::string& name, const sciter::value& value) { StateLinks::sendDataChangedEvent(name, value); }

}  // namespace

WithStateChangedSignal::WithStateChangedSignal(const char* eventName) : m_eventName(eventName ? eventName : "") {}

WithStateChangedSignal::~WithStateChangedSignal() { stateChanged.disconnect_all_slots(); }

void WithStateChangedSignal::notifyStateChanged(bool toUI) {
    stateChanged();
    if (toUI) send(m_eventName, sciter::value());
}

void WithStateChangedSignal::notifyStateChangedAsync(bool toUI) { notifyStateChanged(toUI); }

void WithStateChangedSignal::notifyUI() { send(m_eventName, sciter::value()); }

void WithStateChangedSignal::notifyUI(const std::string& name) { send(name, sciter::value()); }

void WithStateChangedSignal::notifyEvent(const std::string& name) { notifyUI(name); }

void WithStateChangedSignal::notifyUI(const std::string& name, const sciter::value& value) { send(name, value); }

void WithStateChangedSignal::notifyObjectStateChanged(const std::string& name, unsigned int id) {
    // Ids from 0x80000000 up turn negative in the event: 0x80000001 arrives as -2147483647.
    sciter::value value(static_cast<int>(static_cast<int32_t>(id)));
    send(name, value);
    value.clear();
}

}  // namespace Controllers
