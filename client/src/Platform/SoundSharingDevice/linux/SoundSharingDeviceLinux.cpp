#include "Platform/SoundSharingDevice/linux/SoundSharingDeviceLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_devices/AudioHardware.h"
#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <string>

namespace Devices {

const char* const cvnAudioSinkName = "corvana_inmeeting.2";

namespace {

// The null sink's arguments: our name, and the description users see (quoted twice: once for the module's
// argument list, once for the property list inside it).
std::string sinkArguments() {
    return std::string("sink_name=") + cvnAudioSinkName + " sink_properties=\"device.description='" +
           cvnAudioDeviceName + "'\"";
}

}  // namespace

SoundSharingDeviceLinux::SoundSharingDeviceLinux(Options options) : m_options(std::move(options)) {
    if (m_options.hardware) {
        m_hardware = m_options.hardware([this] { onDevicesChanged(); });
    }
    if (m_options.announceName) m_options.announceName(cvnAudioDeviceName);
}

SoundSharingDeviceLinux::~SoundSharingDeviceLinux() {
    stop();
    // The hardware's event thread ends with it, before the members its events touch.
    m_hardware.reset();
}

void SoundSharingDeviceLinux::stop() {
    {
        Utils::LockGuard lock(m_lock);
        m_stopping = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable()) m_thread.join();
    unloadOwnSink();
    Utils::LockGuard lock(m_lock);
    m_stopping = false;
}

void SoundSharingDeviceLinux::unloadOwnSink() {
    uint32_t module = 0;
    {
        Utils::LockGuard lock(m_lock);
        if (!m_haveModule) return;
        module = m_module;
        m_haveModule = false;
    }
    int error = 0;
    if (!m_hardware || !m_hardware->unloadModule(module, error))
        LOGF(Log::WRN, "[SoundSharingDeviceLinux] cannot remove the audio device module=%u code=%d", module, error);
}

bool SoundSharingDeviceLinux::isInstalled() {
    if (!m_hardware) return false;
    cvn::devices::AudioSnapshot devices;
    int error = 0;
    if (!m_hardware->snapshot(devices, error)) {
        LOGF(Log::FLT, "[SoundSharingDeviceLinux]: cannot get number of audio devices (%d)", error);
        return false;
    }
    for (const auto& device : devices.playout) {
        if (device.description == cvnAudioDeviceName && isAcceptedDeviceId(device.name)) return true;
    }
    return false;
}

void SoundSharingDeviceLinux::install() {
    {
        Utils::LockGuard lock(m_lock);
        if (m_installing) {
            LOGS(Log::FLT, "[SoundSaringDeviceLinux] installation already in progress");
            return;
        }
        m_installing = true;
    }
    // The previous installation has ended (or is about to); its thread is done with this object.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this] { installProc(); });
}

void SoundSharingDeviceLinux::onDevicesChanged() {
    // The sound server's event thread: it must not read the devices itself, so the installation looks.
    {
        Utils::LockGuard lock(m_lock);
        m_changed = true;
    }
    m_ready.notify_all();
}

void SoundSharingDeviceLinux::postStateChanged(State state) {
    post_to_main_thread([weak = weak_from_this(), state] {
        if (auto self = weak.lock()) self->notifyStateChanged(state);
    });
}

void SoundSharingDeviceLinux::installProc() {
    postStateChanged(Installing);
    State outcome = Failed;
    bool ready = isInstalled();
    if (!ready) {
        uint32_t module = 0;
        int error = 0;
        {
            Utils::LockGuard lock(m_lock);
            m_changed = false;
        }
        if (m_hardware && m_hardware->loadModule("module-null-sink", sinkArguments(), module, error)) {
            {
                Utils::LockGuard lock(m_lock);
                m_haveModule = true;
                m_module = module;
            }
            const auto deadline = std::chrono::steady_clock::now() + m_options.readyTimeout;
            ready = isInstalled();
            while (!ready) {
                Utils::UniqueLock lock(m_lock);
                if (!lock.waitUntil(m_ready, deadline, [this]() REQUIRES(m_lock) { return m_changed || m_stopping; }))
                    break;
                if (m_stopping) break;
                m_changed = false;
                lock.unlock();
                ready = isInstalled();
            }
            LOGF(Log::INF, "[SoundSharingDeviceLinux] audio plugin installation %s", ready ? "ok" : "timeout");
            outcome = ready ? Installed : Failed;
        } else {
            LOGF(Log::WRN, "[SoundSharingDeviceLinux] failed to install audio plugin (code %d)", error);
        }
    } else {
        LOGS(Log::INF, "[SoundSharingDeviceLinux] audio plugin installation ok");
        outcome = Installed;
    }
    postStateChanged(outcome);
    Utils::LockGuard lock(m_lock);
    m_installing = false;
}

}  // namespace Devices
