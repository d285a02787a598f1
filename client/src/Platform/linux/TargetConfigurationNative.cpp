/*
 * Loads the build's names and addresses from its dictionary into optional values, and finds or
 * creates the client's folders under the user's data folder. The folder getters build a path from
 * the bundle identifier and a name, and appSupportDirectory() hands it to findOrCreateDirectory(),
 * which does the file system work. The choice of monitor and the menu's web links are separate
 * helpers that use none of this state.
 */
#include "Platform/linux/TargetConfiguration.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_appkit/UserDefaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// The port until a setter gives one; it lies far above 65535, so it cannot be taken for a real
// port.
constexpr int64_t kNoPort = std::numeric_limits<int64_t>::max();

// $XDG_DATA_HOME, else ~/.local/share; with neither, the shared temporary folder (as the log start does).
std::optional<std::filesystem::path> userDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; a relative one would depend on the current folder, so the
    // search moves on to HOME.
    if (data && data[0] == '/') return std::filesystem::path(data);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return temp;
}

// A missing value stays missing, so an absent key does not turn into a lone slash.
std::optional<std::string> withSlash(std::optional<std::string> value) {
    if (value) *value += "/";
    return value;
}

// stat follows links, so a link to a folder counts as a folder.
bool isFolder(const std::filesystem::path& path, bool* exists) {
    struct stat st {};
    *exists = ::stat(path.c_str(), &st) == 0;
    return *exists && S_ISDIR(st.st_mode);
}

}  // namespace

TargetConfigurationNative& TargetConfigurationNative::shared() {
    static TargetConfigurationNative configuration(Environment{&cvn::appkit::buildBundleInfo(), userDataFolder});
    return configuration;
}

TargetConfigurationNative::TargetConfigurationNative(Environment environment)
    : m_environment(std::move(environment)),
      m_redirectorAddress(""),
      m_redirectorPort(kNoPort),
      m_vzsSupportModuleAddress(""),
      m_audioSupportModuleAddress(""),
      m_serviceBaseURL("") {
    // This leaves the redirector and support module values alone; they keep the starting values
    // above until a setter is called.
    loadDefaults();
}

// A second call replaces an icon name or service base URL given through the setters, because both
// are read from the dictionary here.
void TargetConfigurationNative::loadDefaults() {
    auto key = [this](const char* name) -> Text {
        return m_environment.bundle ? m_environment.bundle->value(name) : std::nullopt;
    };
    m_serviceWebTitle = key("ServiceWebTitle");
    m_serviceWebAddress = withSlash(key("ServiceWebAddress"));
    // Built on the address that already has its slash: "host" becomes "host/" and then
    // "host/wall".
    m_serviceMeetingURL = m_serviceWebAddress ? Text(*m_serviceWebAddress + "wall") : std::nullopt;
    m_serviceBaseURL = withSlash(key("ServiceBaseURL"));
    m_iconFileName = key("CFBundleIconFile");
    m_identifier = key("CFBundleIdentifier");
    m_version = key("CFBundleVersion");
    m_shortVersion = key("CFBundleShortVersionString");
    m_appNameLong = key("AppNameLong");
    m_appNameShort = key("AppNameShort");
    m_preferencesVersion = key("PreferencesVersion");
    m_configFileURL = key("ConfigurationFileURL");
}

TargetConfigurationNative::Folder TargetConfigurationNative::appSupportDirectory(const std::string& relative) {
    std::error_code error;
    const Folder base = m_environment.applicationSupport ? m_environment.applicationSupport() : std::nullopt;
    Folder folder = FileSystemUtils::findOrCreateDirectory(base, relative, &error);
    // A missing base folder leaves the error clear, so only a failed creation is logged.
    if (!folder && error) LOGF(Log::FLT, "%s", error.message().c_str());
    return folder;
}

TargetConfigurationNative::Folder TargetConfigurationNative::applicationDirectory() {
    return folderInApplicationSupport("");
}

TargetConfigurationNative::Folder TargetConfigurationNative::folderInApplicationSupport(const std::string& name) {
    // The identifier is read at each call, like the dictionary itself.
    const Text identifier = m_environment.bundle ? m_environment.bundle->value("CFBundleIdentifier") : std::nullopt;
    // An empty identifier would turn "logging" into "/logging", an absolute path that replaces the
    // base when joined to it.
    if (!identifier || identifier->empty()) return std::nullopt;
    return appSupportDirectory(*identifier + "/" + name);
}

TargetConfigurationNative::Folder TargetConfigurationNative::logsDirectory() {
    return folderInApplicationSupport("logging");
}

TargetConfigurationNative::Folder TargetConfigurationNative::externalResourcesDirectory() {
    return folderInApplicationSupport("resources");
}

TargetConfigurationNative::Folder TargetConfigurationNative::presenceDirectory() {
    return folderInApplicationSupport("presence");
}

std::optional<std::filesystem::path> FileSystemUtils::findOrCreateDirectory(
    const std::optional<std::filesystem::path>& base, const std::optional<std::string>& component,
    std::error_code* error) {
    std::error_code none;
    if (error) *error = none;
    if (!base) return std::nullopt;
    std::filesystem::path path = *base;
    if (component && !component->empty()) path /= *component;
    path = path.lexically_normal();
    // A path that ends in a slash has no file name; its parent is the same folder without the
    // slash, so "base/id/" is returned as "base/id". The root is left out because it has nothing
    // to drop.
    if (path.has_filename() == false && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    bool exists = false;
    if (isFolder(path, &exists)) return path;
    // Something other than a folder holds the name; the error stays clear, which tells this case
    // from a failed creation.
    if (exists) return std::nullopt;
    // The application's folders hold logs and session data: each level made here is the user's alone.
    std::filesystem::path partial;
    // Walks down from the first part, so "/a/b" tries "/", "/a" and "/a/b". EEXIST covers levels
    // that were there before, which keep their mode, and those another process makes at the same
    // moment.
    for (const auto& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        if (error) *error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // EEXIST is also the answer for a plain file, so the end result is checked once more.
    if (isFolder(path, &exists)) return path;
    if (error) *error = std::make_error_code(std::errc::not_a_directory);
    return std::nullopt;
}

std::optional<std::string> FileSystemUtils::getAppName() {
    return TargetConfigurationNative::shared().targetAppNameLong();
}

std::optional<unsigned> FileSystemUtils::currentAppScreen(cvn::appkit::UserDefaults& defaults, int screens) {
    // With no monitors the stored choice is left as it is, ready for when one is back.
    if (screens <= 0) return std::nullopt;
    const int64_t stored = defaults.integerForKey("appScreenIndex").value_or(0);
    // As an unsigned number a negative index becomes huge, so one comparison rejects both ends.
    // With two monitors, 1 is kept, while 2 and -1 are reset to 0.
    const auto index = static_cast<uint64_t>(stored);
    if (index < static_cast<uint64_t>(screens)) return static_cast<unsigned>(index);
    defaults.setInteger("appScreenIndex", 0);
    return 0u;
}

namespace WebLinks {

std::string getTermsOfServiceURL() { return std::string(CVN_WEB_SITE) + "/terms-of-service"; }
std::string getPrivacyPolicyURL() { return std::string(CVN_WEB_SITE) + "/privacy-policy"; }
std::string getSupportContactURL() { return std::string("mailto:") + CVN_SUPPORT_MAILBOX; }

}  // namespace WebLinks
