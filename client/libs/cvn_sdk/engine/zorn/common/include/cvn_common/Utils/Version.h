#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

class Version {
public:
    Version() = default;
    Version(int major, int minor, int build) : m_major(major), m_minor(minor), m_build(build) {}
    // major in bits 24-31, minor in 16-23, build in 0-15.
    explicit Version(uint32_t packed);
    // "major.minor.build"; throws std::runtime_error on malformed text.
    explicit Version(const std::string& text);
    virtual ~Version();

    int majorNumber() const { return m_major; }
    int minorNumber() const { return m_minor; }
    int buildNumber() const { return m_build; }

    bool operator!=(const Version& other) const {
        return m_major != other.m_major || m_minor != other.m_minor || m_build != other.m_build;
    }
    bool operator==(const Version& other) const { return !(*this != other); }

private:
    int32_t m_major = 0;
    int32_t m_minor = 0;
    int32_t m_build = 0;
};

// The version of the application or a library, with the modules declared into it.
class AppVersion : public Version {
public:
    struct Module {
        std::string name;
        Version version;
    };

    AppVersion(std::string name, int major, int minor, int build);

    // The first declaration of a name wins.
    void addModule(const std::string& name, const Version& version);
    const std::string& name() const { return m_name; }
    const std::vector<Module>& modules() const { return m_modules; }

private:
    std::string m_name;
    std::vector<Module> m_modules;
};

}  // namespace Utils

// Declares the common library's module into an application version.
void CommonLib_DeclareModule(Utils::AppVersion& version);
