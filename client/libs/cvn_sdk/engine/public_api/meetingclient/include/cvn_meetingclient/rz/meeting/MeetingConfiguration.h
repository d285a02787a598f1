#pragma once

#include <string>

namespace Utils {
class AppVersion;
}

namespace rz::meeting {

// What the application tells the SDK about itself. Fetched afresh for each use:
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
};

}  // namespace rz::meeting
