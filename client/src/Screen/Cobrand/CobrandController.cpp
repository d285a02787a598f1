/*
 * Fetches a brand's style package and announces the path of its style sheet. The controller starts
 * one TaskGetCobrandData per site; the task asks for the brand's description, reuses the unpacked
 * style if id and version are unchanged, and otherwise downloads and unzips the package. run() is
 * a state machine that never blocks: it returns the step to continue with, and the same step again
 * while a request is under way. The controller takes over the path and notifies the pages only if
 * the task ended with ready set.
 */
#include "Screen/Cobrand/CobrandController.h"

#include "RemoteFile/IRemoteFileContainer.h"
#include "Utils/Text/Util.h"
#include "Utils/Zip/ZipLib.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cctype>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace Screen {

namespace {

// Weak, so registering does not keep the controller alive: getCobrand() returns null once its
// owners have let go.
std::weak_ptr<CobrandController>& registered() {
    static std::weak_ptr<CobrandController> controller;
    return controller;
}

void logEvent(const std::string& text) { LOGS(Log::EVT, text); }

bool isWebAddress(const std::string& url) {
    const auto starts = [&url](const char* scheme) {
        const std::string s(scheme);
        if (url.size() <= s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) return false;
        return true;
    };
    // The package becomes the client's style: it comes over TLS only.
    return starts("https://");
}

// Step 0, the start, has no name here; run() handles it as a literal.
enum Step : int { kWaitAnswer = 1, kWaitPackage = 2, kEnd = -1 };

}  // namespace

std::string configuredConfigurationBaseUrl() { return CVN_COBRAND_CONFIG_URL; }

std::shared_ptr<CobrandController> getCobrand() { return registered().lock(); }

void setCobrand(std::shared_ptr<CobrandController> controller) { registered() = controller; }

TaskGetCobrandData::TaskGetCobrandData(std::string site, CobrandServices services)
    : site(std::move(site)), m_services(std::move(services)) {}

TaskGetCobrandData::~TaskGetCobrandData() = default;

// Accepts a name only if it stays a single path component. A separator or ".." would lead out of
// the data folder, and a zero byte would cut the name short in C file calls.
bool TaskGetCobrandData::isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The site becomes a folder name unchanged, which is why run() checks it with isSafeName() before
// anything else.
fs::path TaskGetCobrandData::siteFolder() const {
    const fs::path data = m_services.dataFolder ? m_services.dataFolder() : fs::path();
    return data / "resources" / "cobrand" / site;
}

bool TaskGetCobrandData::makeInitialRequest() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.configurationBaseUrl.empty()) return false;
    RemoteFile::IRemoteFileContainer* container = m_services.container ? m_services.container() : nullptr;
    if (!container) return false;
    request = std::make_shared<RemoteFile::RawRequest>();
    // Encoded so that a character such as & in the brand name cannot start another parameter.
    request->url = m_services.configurationBaseUrl + "/cobrand?cobrand=" + URL::encode(site);
    return container->load(request);
}

// Takes the file name from behind the last slash: an address ending in /b/pack.zip is stored as
// pack.zip directly in the data folder. An address that ends in a slash gives an empty name and is
// refused.
bool TaskGetCobrandData::makePackageRequest() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string& resources = cobrand.resources;
    const size_t slash = resources.rfind('/');
    if (resources.empty() || slash == std::string::npos) return false;
    // The package's name becomes a file of the data folder: it must stay one plain name there.
    const std::string name = resources.substr(slash + 1);
    if (!isSafeName(name) || !isWebAddress(resources)) return false;
    RemoteFile::IRemoteFileContainer* container = m_services.container ? m_services.container() : nullptr;
    if (!container || !m_services.dataFolder) return false;
    packagePath = m_services.dataFolder() / name;
    request = std::make_shared<RemoteFile::RawRequest>();
    request->url = resources;
    request->localPath = packagePath.string();
    return container->load(request);
}

bool TaskGetCobrandData::unzipPackage() {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path destination = siteFolder();
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) fs::create_directories(destination, ec);
    const bool extracted = ZipLib::unzipFile(packagePath, destination);
    // The package is deleted whether or not it unpacked. remove() also returns false for a file
    // that is not there, so a download that left nothing counts as a failure.
    const bool removed = fs::remove(packagePath, ec);
    // What a refused package left behind must not pass for the brand's style on a later start.
    if (!extracted) fs::remove_all(destination, ec);
    return extracted && removed;
}

// Sets stylePath besides answering. The completion callback reads that path, so ready may be set
// only after this has run.
bool TaskGetCobrandData::styleAvailable() {
    CVN_DCHECK_MAIN_THREAD();
    stylePath = siteFolder() / "style.css";
    std::error_code ec;
    return fs::exists(fs::symlink_status(stylePath, ec));
}

int TaskGetCobrandData::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            if (!isSafeName(site)) {
                logEvent("[cobrand] refused brand name");
                return kEnd;
            }
            if (!makeInitialRequest()) {
                logEvent("[cobrand] initial request failed with brand " + site);
                return kEnd;
            }
            return kWaitAnswer;
        case kWaitAnswer: {
            // A failed request moves on as well; whether its body parses as a brand then decides.
            if (request->status != RemoteFile::RawRequest::done && request->status != RemoteFile::RawRequest::failed)
                return kWaitAnswer;
            if (!web::fromJSON(request->body, cobrand, "cobrand")) {
                logEvent("[cobrand] parse answer failed " + request->body);
                return kEnd;
            }
            const web::Cobrand stored = m_services.storedCobrand ? m_services.storedCobrand() : web::Cobrand();
            // All three must hold. With the same id and version but no style.css on disk, the
            // package is fetched again.
            if (cobrand.id == stored.id && cobrand.version == stored.version && styleAvailable()) {
                logEvent("[cobrand] use local resourses ");
                ready = true;
                return kEnd;
            }
            if (m_services.storeCobrand) m_services.storeCobrand(cobrand, site);
            if (!makePackageRequest()) {
                logEvent("[cobrand] package request failed with " + site);
                return kEnd;
            }
            return kWaitPackage;
        }
        case kWaitPackage:
            // A failed download goes on to unzipPackage() too, which clears away whatever arrived.
            if (request->status != RemoteFile::RawRequest::done && request->status != RemoteFile::RawRequest::failed)
                return kWaitPackage;
            if (!unzipPackage()) {
                logEvent("[cobrand] package unzip failed");
                return kEnd;
            }
            ready = styleAvailable();
            logEvent(std::string("[cobrand] task end, resource ready ") + (ready ? "1" : "0"));
            return kEnd;
        default:
            return kEnd;
    }
}

CobrandController::CobrandController(CobrandServices services)
    : WithStateChangedSignal("cobrand-style-change"), m_services(std::move(services)) {}

CobrandController::~CobrandController() = default;

void CobrandController::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_site = m_services.configuredSite ? m_services.configuredSite() : std::string();
    if (!m_site.empty()) process();
}

// Does nothing for the current site or for "main". An empty name that replaces another does start
// a task, which ends at its first step because isSafeName() refuses it.
void CobrandController::setOriginalSite(const std::string& site) {
    CVN_DCHECK_MAIN_THREAD();
    if (site == m_site || site == "main") return;
    m_site = site;
    process();
}

void CobrandController::process() {
    CVN_DCHECK_MAIN_THREAD();
    // The task gets its own copies of site and services, so a later change of m_site does not
    // affect one already running.
    auto task = std::make_shared<TaskGetCobrandData>(m_site, m_services);
    async::add_task(task);
    // The callback holds the controller until the task completes. shared_from_this() needs an
    // owning shared_ptr, so start() and setOriginalSite() must not be called from the constructor
    // or on a controller held in another way.
    async::completionCallback(task, [self = shared_from_this(), task] {
        if (!task->ready) return;
        self->m_style = task->stylePath.string();
        self->notifyUI();
    });
}

}  // namespace Screen
