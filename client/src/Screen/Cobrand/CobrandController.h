#pragma once

#include "Screen/Cobrand/ICobrandController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "WebAPI/Data/Cobrand.h"
#include "async/Task.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace RemoteFile {
class IRemoteFileContainer;
struct RawRequest;
}  // namespace RemoteFile

namespace Screen {

// What the co-brand style reads and writes of its neighbours; the composition root fills them.
struct CobrandServices {
    // The preferences' general "cobrand" site.
    std::function<std::string()> configuredSite;
    // The preferences' copy of the last description received, and storing a new one (with the site) and saving.
    std::function<web::Cobrand()> storedCobrand;
    std::function<void(const web::Cobrand&, const std::string& site)> storeCobrand;
    // The application's data folder.
    std::function<std::filesystem::path()> dataFolder;
    // The remote-file manager that runs the requests; null: none can be made.
    std::function<RemoteFile::IRemoteFileContainer*()> container;
    // The configuration server's base address, a setting; empty: no request is made.
    std::string configurationBaseUrl;
};

// Fetches one site's description, downloads and unpacks its style package when it changed, and tells whether the
// site's "style.css" is in place. Main thread only.
class TaskGetCobrandData final : public async::task<TaskGetCobrandData> {
public:
    TaskGetCobrandData(std::string site, CobrandServices services);
    ~TaskGetCobrandData();
    TaskGetCobrandData(const TaskGetCobrandData&) = delete;
    TaskGetCobrandData& operator=(const TaskGetCobrandData&) = delete;

    int run();
    bool makeInitialRequest();
    bool makePackageRequest();
    bool unzipPackage();
    bool styleAvailable();

    // Usable as one folder or file name: not empty, not "." or "..", no "/" or "\".
    static bool isSafeName(const std::string& name);

    std::string site;
    std::shared_ptr<RemoteFile::RawRequest> request;
    std::filesystem::path packagePath;
    web::Cobrand cobrand;
    std::filesystem::path stylePath;
    bool ready = false;

private:
    std::filesystem::path siteFolder() const;

    CobrandServices m_services;
};

// The partner site the client is branded for and the path of its style sheet. Created shared; main thread only.
class CobrandController final : public Controllers::WithStateChangedSignal,
                                public ICobrandController,
                                public std::enable_shared_from_this<CobrandController> {
public:
    explicit CobrandController(CobrandServices services);
    ~CobrandController();

    void start();
    void stop() { CVN_DCHECK_MAIN_THREAD(); }
    void setOriginalSite(const std::string& site) override;
    // The full path of the current site's "style.css"; empty until a style became ready.
    const std::string& getStyle() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_style;
    }
    void process();

private:
    CobrandServices m_services;
    std::string m_site;
    std::string m_style;
};

// The build's CVN_COBRAND_CONFIG_URL: the configuration server's base address, empty unless a deployment sets it.
std::string configuredConfigurationBaseUrl();

// The application's co-brand style; null when none is registered.
std::shared_ptr<CobrandController> getCobrand();
void setCobrand(std::shared_ptr<CobrandController> controller);

}  // namespace Screen
