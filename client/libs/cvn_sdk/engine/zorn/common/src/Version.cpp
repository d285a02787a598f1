#include "cvn_common/Utils/Version.h"

#include <cstdlib>
#include <stdexcept>

namespace Utils {

Version::Version(uint32_t packed)
    : m_major(int32_t(packed >> 24)), m_minor(int32_t((packed >> 16) & 0xFF)), m_build(int32_t(packed & 0xFFFF)) {}

Version::Version(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) throw std::runtime_error("Version string is malformed");
        parts.push_back(std::move(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 3) throw std::runtime_error("Wrong format of version string");
    m_major = std::atoi(parts[0].c_str());
    m_minor = std::atoi(parts[1].c_str());
    m_build = std::atoi(parts[2].c_str());
}

Version::~Version() = default;

AppVersion::AppVersion(std::string name, int major, int minor, int build)
    : Version(major, minor, build), m_name(std::move(name)) {}

void AppVersion::addModule(const std::string& name, const Version& version) {
    for (const auto& module : m_modules)
        if (module.name == name) return;
    m_modules.push_back({name, version});
}

}  // namespace Utils

void CommonLib_DeclareModule(Utils::AppVersion& version) { version.addModule("Lib common", Utils::Version(1, 50, 0)); }
