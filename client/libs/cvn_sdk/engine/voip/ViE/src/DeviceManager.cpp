#include "cvn_vie/DeviceManager.h"

#include "cvn_vie/Channel.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voip_core/VoIPException.h"

#include <set>
#include <string>

namespace vz::ViE {

namespace {

PlatformCaptureEngine g_iPlatformCaptureEngine = PCE_Default;
bool g_bInited = false;

int32_t area(uint32_t width, uint32_t height) { return int32_t(width) * int32_t(height); }

// Larger area first, then higher rate, then lower format value; rotation takes no part.
struct DevCapabilityWrapper {
    bool operator()(const DevCapability& a, const DevCapability& b) const {
        const int32_t areaA = area(a.size.width, a.size.height);
        const int32_t areaB = area(b.size.width, b.size.height);
        if (areaA != areaB) return areaA > areaB;
        if (a.maxFPS != b.maxFPS) return a.maxFPS > b.maxFPS;
        return a.rawType < b.rawType;
    }
};

struct NWCapability {
    bool operator()(const mediakit::VideoCaptureCapability& a, const mediakit::VideoCaptureCapability& b) const {
        const int32_t areaA = a.width * a.height;
        const int32_t areaB = b.width * b.height;
        if (areaA != areaB) return areaA > areaB;
        if (a.maxFPS != b.maxFPS) return a.maxFPS > b.maxFPS;
        return int(a.videoType) < int(b.videoType);
    }
};

}  // namespace

std::unique_ptr<DeviceInfoProxy> DeviceInfoProxy::Create(std::unique_ptr<mediakit::VideoCaptureDeviceInfo> info) {
    return std::unique_ptr<DeviceInfoProxy>(new DeviceInfoProxy(std::move(info)));
}

DeviceInfoProxy::DeviceInfoProxy(std::unique_ptr<mediakit::VideoCaptureDeviceInfo> info) : m_info(std::move(info)) {
    LOGF(Log::MA1, "DeviceInfoProxy::DeviceInfoProxy(%p)", static_cast<void*>(this));
}

DeviceInfoProxy::~DeviceInfoProxy() {
    LOGF(Log::MA1, "DeviceInfoProxy::~DeviceInfoProxy(%p)", static_cast<void*>(this));
}

uint32_t DeviceInfoProxy::NumberOfDevices() { return m_info ? m_info->NumberOfDevices() : 0; }

int32_t DeviceInfoProxy::GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                                       uint32_t uniqueIdLength, char* productUniqueId, uint32_t productUniqueIdLength) {
    return m_info ? m_info->GetDeviceName(index, name, nameLength, uniqueId, uniqueIdLength, productUniqueId,
                                          productUniqueIdLength)
                  : -1;
}

int32_t DeviceInfoProxy::NumberOfCapabilities(const char* uniqueId) {
    return m_info ? m_info->NumberOfCapabilities(uniqueId) : -1;
}

int32_t DeviceInfoProxy::GetCapability(const char* uniqueId, uint32_t index,
                                       mediakit::VideoCaptureCapability& capability) {
    return m_info ? m_info->GetCapability(uniqueId, index, capability) : -1;
}

int32_t DeviceInfoProxy::GetOrientation(const char* uniqueId, mediakit::VideoRotation& orientation) {
    return m_info ? m_info->GetOrientation(uniqueId, orientation) : -1;
}

int32_t DeviceInfoProxy::GetBestMatchedCapability(const char* uniqueId,
                                                  const mediakit::VideoCaptureCapability& requested,
                                                  mediakit::VideoCaptureCapability& result) {
    return m_info ? m_info->GetBestMatchedCapability(uniqueId, requested, result) : -1;
}

int32_t DeviceInfoProxy::DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) {
    return -1;
}

PlatformCaptureEngine Factory::platformCaptureEngine() { return g_iPlatformCaptureEngine; }
void Factory::setPlatformCaptureEngine(PlatformCaptureEngine engine) { g_iPlatformCaptureEngine = engine; }
bool Factory::nextPlatformCaptureEngine(PlatformCaptureEngine&) { return false; }
void Factory::init() { g_bInited = true; }
void Factory::shutdown() { g_bInited = false; }
bool Factory::inited() { return g_bInited; }

std::shared_ptr<DeviceInfo> Factory::createDeviceInfo() {
    return DeviceInfoProxy::Create(mediakit::VideoCaptureFactory::CreateDeviceInfo());
}

mediakit::scoped_refptr<mediakit::VideoCaptureModule> Factory::createCaptureModule(PlatformCaptureEngine,
                                                                                   const char* deviceUniqueId) {
    return mediakit::VideoCaptureFactory::Create(deviceUniqueId);
}

mediakit::scoped_refptr<mediakit::VideoCaptureModule> Factory::createExternalCaptureModule(
    mediakit::VideoCaptureExternal*& external) {
    return mediakit::VideoCaptureFactory::Create(external);
}

DeviceManager::DeviceManager() {
    LOGF(Log::EVT, "ViE::DeviceManager::DeviceManager(%p)", static_cast<void*>(this));
    reset();
}

DeviceManager::~DeviceManager() { LOGF(Log::EVT, "ViE::DeviceManager::~DeviceManager(%p)", static_cast<void*>(this)); }

void DeviceManager::reset() {
    m_info = Factory::createDeviceInfo();
    LOGF(Log::INF, "Created device info");
    buildDevicesCapabilitiesMapping();
}

uint32_t DeviceManager::numberOfDevices() { return m_info ? m_info->NumberOfDevices() : 0; }

bool DeviceManager::device(uint32_t index, Device& out) {
    if (!(index < numberOfDevices())) throw VoIPException("ViE device number is out of range");
    char name[256] = {};
    char uniqueId[1024] = {};
    char product[128] = {};
    if (m_info->GetDeviceName(index, name, 255, uniqueId, 1023, product, 127) != 0) {
        LOGF(Log::FLT, "[ViE] Failed to get device's info for number=%u", index);
        return false;
    }
    out = Device(uniqueId, name);
    return !Engine::isDeviceBlocked(out.name);
}

bool DeviceManager::findDeviceByDeviceID(const Device& wanted, Device& found) {
    for (uint32_t i = 0; i < numberOfDevices(); ++i) {
        Device candidate;
        if (!device(i, candidate)) continue;
        if (candidate == wanted) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool DeviceManager::deviceExists(const Device& device) {
    Device scratch;
    return findDeviceByDeviceID(device, scratch);
}

uint32_t DeviceManager::numberOfDevCapabilities(const Device& device) {
    Device found;
    if (!findDeviceByDeviceID(device, found)) return 0;
    const auto it = m_mapping.find(found);
    return it == m_mapping.end() ? 0 : uint32_t(it->second.size());
}

bool DeviceManager::devCapability(uint32_t index, const Device& device, DevCapability& out) {
    Device found;
    if (!findDeviceByDeviceID(device, found)) return false;
    const auto it = m_mapping.find(found);
    if (it == m_mapping.end()) return false;
    for (const auto& [native, usable] : it->second)
        if (usable == index) return devNativeCapability(native, device, out);
    return false;
}

uint32_t DeviceManager::numberOfDevNativeCapabilities(const Device& device) {
    Device found;
    if (!findDeviceByDeviceID(device, found)) return 0;
    const int32_t count = m_info->NumberOfCapabilities(found.id.c_str());
    return count < 0 ? 0 : uint32_t(count);
}

bool DeviceManager::devNativeCapability(uint32_t index, const Device& device, DevCapability& out) {
    Device found;
    if (!findDeviceByDeviceID(device, found)) return false;
    mediakit::VideoCaptureCapability native;
    if (m_info->GetCapability(found.id.c_str(), index, native) != 0) {
        LOGF(Log::FLT, "[ViE] Failed to get capability number=%u for device %s", index, device.name.c_str());
        return false;
    }
    out.size = Size(uint32_t(native.width), uint32_t(native.height));
    out.maxFPS = uint32_t(native.maxFPS);
    out.rawType = RawFormat::convertFromNative(int(native.videoType));
    return true;
}

void DeviceManager::buildDevicesCapabilitiesMapping() {
    for (uint32_t i = 0; i < numberOfDevices(); ++i) {
        Device dev;
        if (!device(i, dev)) continue;
        std::vector<DevCapability> natives;
        const uint32_t count = numberOfDevNativeCapabilities(dev);
        for (uint32_t j = 0; j < count; ++j) {
            DevCapability c;
            if (devNativeCapability(j, dev, c)) natives.push_back(c);
        }
        std::set<DevCapability, DevCapabilityWrapper> usable;
        for (const DevCapability& c : natives)
            if (c.maxFPS == 0 || c.maxFPS >= 10) usable.insert(c);
        auto& pairs = m_mapping[dev];
        LOGF(Log::EVT, "Capabilities mapping for device(%s):", dev.name.c_str());
        uint32_t k = 0;
        for (const DevCapability& element : usable) {
            for (uint32_t j = 0; j < natives.size(); ++j) {
                if (!(natives[j] == element)) continue;
                LOGF(Log::EVT, " - [%u:%u] (%s) -> (%s)", j, k, natives[j].toString().c_str(),
                     element.toString().c_str());
                pairs.emplace_back(j, k);
                break;
            }
            ++k;
        }
    }
}

std::unique_ptr<mediakit::VideoCaptureCapability> DeviceManager::deviceNativeCapability(const Device& device,
                                                                                        const DevCapability& wanted,
                                                                                        bool exact) {
    Device found;
    if (!findDeviceByDeviceID(device, found)) return nullptr;
    const int32_t count = m_info->NumberOfCapabilities(found.id.c_str());
    if (count < 0) {
        LOGF(Log::FLT, "[ViE] Failed to get native capability for device [%s]", found.name.c_str());
        return nullptr;
    }
    std::set<mediakit::VideoCaptureCapability, NWCapability> others;
    for (int32_t j = 0; j < count; ++j) {
        mediakit::VideoCaptureCapability c;
        if (m_info->GetCapability(found.id.c_str(), uint32_t(j), c) != 0) continue;
        const bool match = c.width == int32_t(wanted.size.width) && c.height == int32_t(wanted.size.height) &&
                           int(c.videoType) == RawFormat::convertToNative(wanted.rawType);
        if (match) {
            if (exact) return std::make_unique<mediakit::VideoCaptureCapability>(c);
            continue;
        }
        others.insert(c);
    }
    if (exact) return nullptr;
    const int32_t wantedArea = area(wanted.size.width, wanted.size.height);
    for (const auto& c : others)
        if (c.width * c.height <= wantedArea && RawFormat::convertFromNative(int(c.videoType)) != wanted.rawType)
            return std::make_unique<mediakit::VideoCaptureCapability>(c);
    for (const auto& c : others)
        if (c.width * c.height < wantedArea && RawFormat::convertFromNative(int(c.videoType)) == wanted.rawType)
            return std::make_unique<mediakit::VideoCaptureCapability>(c);
    return nullptr;
}

DevCapability DeviceManager::closestDevCapability(const Device& device, const DevCapability& wanted) {
    DevCapability result = wanted;
    for (uint32_t k = 0; k < numberOfDevCapabilities(device); ++k) {
        DevCapability c;
        if (!devCapability(k, device, c)) continue;
        if (c.size == result.size && result.maxFPS <= 29 && c.maxFPS > result.maxFPS) result = c;
    }
    return result;
}

mediakit::scoped_refptr<mediakit::VideoCaptureModule> DeviceManager::createCaptureModule(const Device& device) {
    const PlatformCaptureEngine engine = m_info ? m_info->getCaptureEngine(device.id.c_str()) : PCE_Default;
    return Factory::createCaptureModule(engine, device.id.c_str());
}

}  // namespace vz::ViE
