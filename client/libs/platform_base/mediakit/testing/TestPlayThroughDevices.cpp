/*
 * Stands in for the system's audio devices with plain maps and lists that a test fills and drives.
 * Clients register procedures and listeners through the AudioSystem calls; the test then runs
 * cycles, which go through run() to the started procedures of one device and direction, or changes
 * the devices, which calls the listeners before the change returns. Calls that can be scripted to
 * fail look up their operation and device in m_failures first. Device id 0 means no device
 * throughout.
 */
#include "TestPlayThroughDevices.h"

#include <algorithm>
#include <cstring>

namespace cvn::testing {

namespace {
constexpr int kError = -1;
}

void TestPlayThroughDevices::addDevice(mediakit::DeviceId id, const mediakit::StreamFormat& input,
                                       const mediakit::StreamFormat& output, std::string name) {
    // An id already in use has its formats and name replaced, and the event is raised all the
    // same.
    m_devices[id] = Device{input, output, std::move(name)};
    if (m_default == 0) m_default = id;
    raise(mediakit::SystemProperty::Devices);
}

void TestPlayThroughDevices::raise(mediakit::SystemProperty property) {
    // Works on a copy, since a listener may add or remove listeners while it runs. One removed by
    // an earlier listener still gets this event.
    const auto listeners = m_systemListeners;
    for (const auto& l : listeners)
        if (l.property == property) l.proc(&property, 1, l.client);
}

std::vector<mediakit::DeviceId> TestPlayThroughDevices::devices() {
    std::vector<mediakit::DeviceId> out;
    for (const auto& [id, d] : m_devices) out.push_back(id);
    return out;
}

mediakit::DeviceId TestPlayThroughDevices::findDevice(const std::string& name) {
    for (const auto& [id, d] : m_devices)
        if (d.name == name) return id;
    return 0;
}

std::string TestPlayThroughDevices::deviceName(mediakit::DeviceId device) {
    auto it = m_devices.find(device);
    return it == m_devices.end() ? std::string() : it->second.name;
}

// The id stays in m_default after its device is removed, so the answer is 0 until another default
// is set or a device with that id is added.
mediakit::DeviceId TestPlayThroughDevices::defaultOutputDevice() { return m_devices.count(m_default) ? m_default : 0; }

int TestPlayThroughDevices::setDefaultOutputDevice(mediakit::DeviceId device) {
    if (!m_devices.count(device)) return kError;
    // Choosing the current default succeeds without an event, so listeners hear of real changes
    // only.
    if (device == m_default) return 0;
    m_default = device;
    raise(mediakit::SystemProperty::DefaultOutputDevice);
    return 0;
}

int TestPlayThroughDevices::setCanBeDefault(mediakit::DeviceId device, bool) {
    return m_devices.count(device) ? 0 : kError;
}

int TestPlayThroughDevices::canBeDefault(mediakit::DeviceId device, bool& canBeDefault) {
    if (!m_devices.count(device)) return kError;
    canBeDefault = true;
    return 0;
}

bool TestPlayThroughDevices::hasStream(mediakit::DeviceId device, mediakit::Scope) {
    return m_devices.count(device) != 0;
}

bool TestPlayThroughDevices::isAlive(mediakit::DeviceId device) { return m_devices.count(device) != 0; }

int TestPlayThroughDevices::loadVirtualDevice(const std::string& name, mediakit::DeviceId& device) {
    // Callers get 0 here when the load fails.
    device = 0;
    if (name.empty()) return kError;
    mediakit::StreamFormat format;
    format.sampleRate = 48000;
    format.formatId = 0x6c70636d;  // 'lpcm'
    format.formatFlags = 0x4 | 0x8;
    // Two channels of 16 bits make 4 bytes a frame, and a packet holds one frame.
    format.bytesPerPacket = format.bytesPerFrame = 4;
    format.framesPerPacket = 1;
    format.channelsPerFrame = 2;
    format.bitsPerChannel = 16;
    // The map is ordered by id, so its last key is the highest: after devices 3 and 7 the new one
    // is 8.
    device = m_devices.empty() ? 1 : m_devices.rbegin()->first + 1;
    // Raises the device-list event before the id joins m_virtual, so a listener finds the device
    // but not yet the higher loadedVirtualDevices().
    addDevice(device, format, format, name);
    m_virtual.push_back(device);
    return 0;
}

// Takes only ids that loadVirtualDevice() gave out; a device from addDevice() answers an error and
// stays.
int TestPlayThroughDevices::unloadVirtualDevice(mediakit::DeviceId device) {
    auto it = std::find(m_virtual.begin(), m_virtual.end(), device);
    if (it == m_virtual.end()) return kError;
    m_virtual.erase(it);
    removeDevice(device);
    return 0;
}

int TestPlayThroughDevices::addSystemListener(mediakit::SystemProperty property, mediakit::SystemListenerProc proc,
                                              void* client) {
    if (proc == nullptr) return kError;
    m_systemListeners.push_back({property, proc, client});
    return 0;
}

int TestPlayThroughDevices::removeSystemListener(mediakit::SystemProperty property, mediakit::SystemListenerProc proc,
                                                 void* client) {
    // Removes one matching registration, so a listener added twice needs two removals.
    auto it = std::find_if(m_systemListeners.begin(), m_systemListeners.end(), [&](const SystemListener& l) {
        return l.property == property && l.proc == proc && l.client == client;
    });
    if (it == m_systemListeners.end()) return kError;
    m_systemListeners.erase(it);
    return 0;
}

void TestPlayThroughDevices::failNext(Op op, mediakit::DeviceId device) { m_failures.emplace_back(op, device); }

// Op and device must both match, and a match is used up. Since callers ask this first, the failure
// is spent even if the device is unknown.
bool TestPlayThroughDevices::failing(Op op, mediakit::DeviceId device) {
    auto it = std::find(m_failures.begin(), m_failures.end(), std::make_pair(op, device));
    if (it == m_failures.end()) return false;
    m_failures.erase(it);
    return true;
}

void TestPlayThroughDevices::run(mediakit::DeviceId device, mediakit::IOCycle& cycle) {
    // A copy: a procedure may tear procedures down while it runs.
    const auto procs = m_procs;
    // The direction follows from which buffer is set, so runInput() needs data that is not null.
    const mediakit::Scope scope = cycle.input != nullptr ? mediakit::Scope::Input : mediakit::Scope::Output;
    // Ids rise with creation, so procedures run in the order they were made. The running flag is
    // the copy's: one stopped by an earlier procedure still runs in this cycle.
    for (const auto& [id, p] : procs)
        if (p.device == device && p.scope == scope && p.running) p.proc(device, cycle, p.client);
}

void TestPlayThroughDevices::runInput(mediakit::DeviceId device, const void* data, size_t bytes) {
    mediakit::IOCycle cycle;
    cycle.input = data;
    cycle.inputBytes = bytes;
    run(device, cycle);
}

void TestPlayThroughDevices::runOutput(mediakit::DeviceId device, void* data, size_t bytes) {
    // A cycle that no procedure fills therefore reads as silence.
    std::memset(data, 0, bytes);
    mediakit::IOCycle cycle;
    cycle.output = data;
    cycle.outputBytes = bytes;
    run(device, cycle);
}

void TestPlayThroughDevices::removeDevice(mediakit::DeviceId device) {
    // Erased before anyone is told, so a listener that asks isAlive() gets false. Procedures and
    // listeners of the device stay registered until their owner removes them.
    m_devices.erase(device);
    const auto listeners = m_listeners;
    const mediakit::DeviceProperty alive = mediakit::DeviceProperty::IsAlive;
    for (const auto& l : listeners)
        if (l.device == device) l.proc(device, &alive, 1, l.client);
    raise(mediakit::SystemProperty::Devices);
}

mediakit::StreamFormat TestPlayThroughDevices::format(mediakit::DeviceId device, mediakit::Scope scope) const {
    auto it = m_devices.find(device);
    // An unknown device gives a default-made format, where getStreamFormat() answers an error.
    if (it == m_devices.end()) return {};
    return scope == mediakit::Scope::Input ? it->second.input : it->second.output;
}

size_t TestPlayThroughDevices::listenerCount() const { return m_listeners.size(); }
size_t TestPlayThroughDevices::procCount() const { return m_procs.size(); }
size_t TestPlayThroughDevices::runningCount() const {
    return static_cast<size_t>(
        std::count_if(m_procs.begin(), m_procs.end(), [](const auto& p) { return p.second.running; }));
}

int TestPlayThroughDevices::getStreamFormat(mediakit::DeviceId device, mediakit::Scope scope,
                                            mediakit::StreamFormat& format) {
    if (failing(Op::GetFormat, device) || !m_devices.count(device)) return kError;
    format = this->format(device, scope);
    return 0;
}

int TestPlayThroughDevices::setStreamFormat(mediakit::DeviceId device, mediakit::Scope scope,
                                            const mediakit::StreamFormat& format) {
    if (failing(Op::SetFormat, device) || !m_devices.count(device)) return kError;
    (scope == mediakit::Scope::Input ? m_devices[device].input : m_devices[device].output) = format;
    return 0;
}

int TestPlayThroughDevices::addAliveListener(mediakit::DeviceId device, mediakit::DeviceListenerProc proc,
                                             void* client) {
    if (failing(Op::AddListener, device) || !m_devices.count(device)) return kError;
    m_listeners.push_back({device, proc, client});
    return 0;
}

int TestPlayThroughDevices::removeAliveListener(mediakit::DeviceId device, mediakit::DeviceListenerProc proc,
                                                void* client) {
    const auto before = m_listeners.size();
    // Drops every equal registration at once, unlike removeSystemListener().
    std::erase_if(m_listeners,
                  [&](const Listener& l) { return l.device == device && l.proc == proc && l.client == client; });
    return m_listeners.size() < before ? 0 : kError;
}

int TestPlayThroughDevices::createIOProc(mediakit::DeviceId device, mediakit::Scope scope, mediakit::IOProc proc,
                                         void* client, mediakit::IOProcId& id) {
    if (failing(Op::CreateProc, device) || !m_devices.count(device)) return kError;
    // Ids start at 1 and are not reused, so a stale id cannot reach a newer procedure. The new one
    // stays idle until start().
    id = m_nextProc++;
    m_procs[id] = Proc{device, scope, proc, client};
    return 0;
}

// The device is not checked, so cleaning up still works after it was removed.
int TestPlayThroughDevices::destroyIOProc(mediakit::DeviceId /*device*/, mediakit::IOProcId id) {
    return m_procs.erase(id) == 1 ? 0 : kError;
}

int TestPlayThroughDevices::start(mediakit::DeviceId device, mediakit::IOProcId id) {
    if (failing(Op::Start, device) || !m_procs.count(id)) return kError;
    m_procs[id].running = true;
    return 0;
}

int TestPlayThroughDevices::stop(mediakit::DeviceId /*device*/, mediakit::IOProcId id) {
    auto it = m_procs.find(id);
    if (it == m_procs.end()) return kError;
    it->second.running = false;
    return 0;
}

}  // namespace cvn::testing
