#pragma once

#include "cvn_platform_mediakit/AudioSystem.h"

#include <map>
#include <string>
#include <vector>

namespace cvn::testing {

// Devices whose cycles the test runs by hand, with scripted failures and removal; the system's events are called at
// once on the test's thread. One thread (the test's).
class TestPlayThroughDevices : public mediakit::AudioSystem {
public:
    enum class Op { GetFormat, SetFormat, AddListener, CreateProc, Start };

    // The first device added is the default output. A device added or removed raises the device-list event.
    void addDevice(mediakit::DeviceId id, const mediakit::StreamFormat& input, const mediakit::StreamFormat& output,
                   std::string name = {});
    // The next call of op on the device answers an error.
    void failNext(Op op, mediakit::DeviceId device);
    // Runs the device's started procedures for one cycle: input bytes in, output bytes out (zeroed before).
    void runInput(mediakit::DeviceId device, const void* data, size_t bytes);
    void runOutput(mediakit::DeviceId device, void* data, size_t bytes);
    // Removes the device and tells its alive listeners.
    void removeDevice(mediakit::DeviceId device);

    mediakit::StreamFormat format(mediakit::DeviceId device, mediakit::Scope scope) const;
    size_t listenerCount() const;
    size_t procCount() const;
    size_t runningCount() const;

    std::vector<mediakit::DeviceId> devices() override;
    mediakit::DeviceId findDevice(const std::string& name) override;
    std::string deviceName(mediakit::DeviceId device) override;
    mediakit::DeviceId defaultOutputDevice() override;
    int setDefaultOutputDevice(mediakit::DeviceId device) override;
    int setCanBeDefault(mediakit::DeviceId device, bool canBeDefault) override;
    int canBeDefault(mediakit::DeviceId device, bool& canBeDefault) override;
    bool hasStream(mediakit::DeviceId device, mediakit::Scope scope) override;
    bool isAlive(mediakit::DeviceId device) override;
    // A new 48 kHz stereo device after the others, removed again by unloadVirtualDevice.
    int loadVirtualDevice(const std::string& name, mediakit::DeviceId& device) override;
    int unloadVirtualDevice(mediakit::DeviceId device) override;
    size_t loadedVirtualDevices() const { return m_virtual.size(); }
    int addSystemListener(mediakit::SystemProperty property, mediakit::SystemListenerProc proc, void* client) override;
    int removeSystemListener(mediakit::SystemProperty property, mediakit::SystemListenerProc proc,
                             void* client) override;

    int getStreamFormat(mediakit::DeviceId device, mediakit::Scope scope, mediakit::StreamFormat& format) override;
    int setStreamFormat(mediakit::DeviceId device, mediakit::Scope scope,
                        const mediakit::StreamFormat& format) override;
    int addAliveListener(mediakit::DeviceId device, mediakit::DeviceListenerProc proc, void* client) override;
    int removeAliveListener(mediakit::DeviceId device, mediakit::DeviceListenerProc proc, void* client) override;
    int createIOProc(mediakit::DeviceId device, mediakit::Scope scope, mediakit::IOProc proc, void* client,
                     mediakit::IOProcId& id) override;
    int destroyIOProc(mediakit::DeviceId device, mediakit::IOProcId id) override;
    int start(mediakit::DeviceId device, mediakit::IOProcId id) override;
    int stop(mediakit::DeviceId device, mediakit::IOProcId id) override;

private:
    struct Proc {
        mediakit::DeviceId device;
        mediakit::Scope scope;
        mediakit::IOProc proc;
        void* client;
        bool running = false;
    };
    struct Listener {
        mediakit::DeviceId device;
        mediakit::DeviceListenerProc proc;
        void* client;
    };
    struct Device {
        mediakit::StreamFormat input;
        mediakit::StreamFormat output;
        std::string name;
    };
    struct SystemListener {
        mediakit::SystemProperty property;
        mediakit::SystemListenerProc proc;
        void* client;
    };
    void raise(mediakit::SystemProperty property);
    bool failing(Op op, mediakit::DeviceId device);
    void run(mediakit::DeviceId device, mediakit::IOCycle& cycle);

    std::map<mediakit::DeviceId, Device> m_devices;
    std::map<mediakit::IOProcId, Proc> m_procs;
    std::vector<Listener> m_listeners;
    std::vector<SystemListener> m_systemListeners;
    mediakit::DeviceId m_default = 0;
    std::vector<std::pair<Op, mediakit::DeviceId>> m_failures;
    mediakit::IOProcId m_nextProc = 1;
    std::vector<mediakit::DeviceId> m_virtual;
};

}  // namespace cvn::testing
