#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace cvn::appkit {
class BundleInfo;
class UserDefaults;
}  // namespace cvn::appkit

// One build of the client is one target: its service addresses, names, icon and version come from the build's
// information dictionary, read once. Also places the client's folders under the user's data folder. A missing key
// gives no value. Main thread only.
class TargetConfigurationNative {
public:
    using Text = std::optional<std::string>;
    using Folder = std::optional<std::filesystem::path>;

    struct Environment {
        // Not owned; outlives the configuration.
        const cvn::appkit::BundleInfo* bundle = nullptr;
        // The first result of the search for the user's application-support (data) folder; nothing when none.
        std::function<Folder()> applicationSupport;
    };

    // The process's configuration over the build's dictionary and $XDG_DATA_HOME, made on first use.
    static TargetConfigurationNative& shared();

    explicit TargetConfigurationNative(Environment environment);

    Text targetServiceMeetingURL() const { return m_serviceMeetingURL; }
    Text targetServiceWebTitle() const { return m_serviceWebTitle; }
    Text targetServiceWebAddress() const { return m_serviceWebAddress; }
    Text targetRedirectorAddress() const { return m_redirectorAddress; }
    int64_t targetRedirectorPort() const { return m_redirectorPort; }
    Text targetVzsSupportModuleAddress() const { return m_vzsSupportModuleAddress; }
    Text targetAudioSupportModuleAddress() const { return m_audioSupportModuleAddress; }
    Text targetIconFileName() const { return m_iconFileName; }
    Text targetIdentifier() const { return m_identifier; }
    Text targetVersion() const { return m_version; }
    Text targetShortVersion() const { return m_shortVersion; }
    Text targetAppNameLong() const { return m_appNameLong; }
    Text targetAppNameShort() const { return m_appNameShort; }
    Text preferencesVersion() const { return m_preferencesVersion; }
    Text configFileURL() const { return m_configFileURL; }
    Text targetServiceBaseURL() const { return m_serviceBaseURL; }
    Text audioBridgeAddress() const { return m_audioBridgeAddress; }
    Text sharedConfigToken() const { return m_sharedConfigToken; }
    const std::optional<std::map<std::string, std::string>>& sharedConfig() const { return m_sharedConfig; }
    Text appFeatureName() const { return std::nullopt; }
    Text appRevisionNumber() const { return std::nullopt; }

    void setTargetRedirectorAddress(Text value) { m_redirectorAddress = std::move(value); }
    void setTargetRedirectorPort(int64_t value) { m_redirectorPort = value; }
    void setTargetVzsSupportModuleAddress(Text value) { m_vzsSupportModuleAddress = std::move(value); }
    void setTargetAudioSupportModuleAddress(Text value) { m_audioSupportModuleAddress = std::move(value); }
    void setTargetIconFileName(Text value) { m_iconFileName = std::move(value); }
    void setTargetServiceBaseURL(Text value) { m_serviceBaseURL = std::move(value); }
    void setAudioBridgeAddress(Text value) { m_audioBridgeAddress = std::move(value); }
    void setSharedConfigToken(Text value) { m_sharedConfigToken = std::move(value); }
    void setSharedConfig(std::optional<std::map<std::string, std::string>> value) { m_sharedConfig = std::move(value); }

    // Reads the dictionary's keys into the read-only values.
    void loadDefaults();

    // Folders under the application-support folder, each created with its missing parents on first request.
    // Nothing when the folder can be neither found nor created (a creation failure is logged at FLT).
    Folder appSupportDirectory(const std::string& relative);
    Folder applicationDirectory();
    Folder folderInApplicationSupport(const std::string& name);
    Folder logsDirectory();
    Folder externalResourcesDirectory();
    Folder presenceDirectory();

    const Environment& environment() const { return m_environment; }

private:
    Environment m_environment;
    Text m_serviceMeetingURL;
    Text m_serviceWebTitle;
    Text m_serviceWebAddress;
    Text m_redirectorAddress;
    int64_t m_redirectorPort = 0;
    Text m_vzsSupportModuleAddress;
    Text m_audioSupportModuleAddress;
    Text m_iconFileName;
    Text m_identifier;
    Text m_version;
    Text m_shortVersion;
    Text m_appNameLong;
    Text m_appNameShort;
    Text m_preferencesVersion;
    Text m_configFileURL;
    Text m_serviceBaseURL;
    Text m_audioBridgeAddress;
    Text m_sharedConfigToken;
    std::optional<std::map<std::string, std::string>> m_sharedConfig;
};

class FileSystemUtils {
public:
    // The folder base/component (base alone without a component): returned when it is a folder, created with its
    // missing parents when absent. Nothing when base is nothing or the path is not a folder (error cleared), or when
    // creation failed (error set).
    static std::optional<std::filesystem::path> findOrCreateDirectory(const std::optional<std::filesystem::path>& base,
                                                                      const std::optional<std::string>& component,
                                                                      std::error_code* error);
    static std::optional<std::string> getAppName();
    // The index of the monitor that the user default "appScreenIndex" selects; an index out of range is reset to 0
    // in the defaults. Nothing when there are no monitors.
    static std::optional<unsigned> currentAppScreen();
    static std::optional<unsigned> currentAppScreen(cvn::appkit::UserDefaults& defaults, int screens);
    // The installed presentation program's version; there is none on this platform.
    static std::optional<std::string> determineMSPPVersion() { return std::nullopt; }
};

// The fixed web links of the application menu.
namespace WebLinks {
std::string getTermsOfServiceURL();
std::string getPrivacyPolicyURL();
std::string getSupportContactURL();
}  // namespace WebLinks
