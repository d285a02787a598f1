#pragma once

#include "cvn_voe/VoETypes.h"

#include <cstddef>
#include <string>

namespace Utils {
class AppVersion;
}

namespace rz::meeting {

// What the application tells the SDK about itself, and the audio devices. Fetched afresh for each use:
// it is valid only while the meeting client keeps its lobby.
class MeetingConfiguration {
public:
    virtual ~MeetingConfiguration() = default;
    virtual void setAppVersion(const Utils::AppVersion& version) = 0;
    virtual void setAppName(const std::string& name) = 0;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual void setOSName(const std::string& name) = 0;
    virtual void setPromptsPath(const std::string& path) = 0;
    virtual void setCustomPath(const std::string& path) = 0;
    virtual void setProxyAddress(const std::string& address) = 0;
    // The voice engine's devices; -1, 0 and empty devices while no session has its voice engine.
    virtual int getDefaultPlayoutDevice() const = 0;
    virtual size_t getNumberOfPlayoutDevices() const = 0;
    virtual vz::VoE::Device getPlayoutDeviceAtIndex(size_t index) const = 0;
    virtual int getDefaultRecordDevice() const = 0;
    virtual size_t getNumberOfRecordDevices() const = 0;
    virtual vz::VoE::Device getRecordDeviceAtIndex(size_t index) const = 0;
};

}  // namespace rz::meeting
