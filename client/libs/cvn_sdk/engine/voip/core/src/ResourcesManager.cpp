#include "cvn_voip_core/ResourcesManager.h"

#include "cvn_common/Log/Logger.h"

#include <sys/stat.h>

namespace vz {

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

// A folder given whole (a client run from its build tree names its model's) is taken as it is.
std::string subFolder(const std::string& resourcesPath, const std::string& dir) {
    if (dir.empty()) return resourcesPath;
    return withSlash(dir.front() == '/' ? dir : resourcesPath + dir);
}

// Any address that is not null works as the token; the activity itself needs no state on Linux.
char g_activityToken;

}  // namespace

ResourcesManager::ResourcesManager() = default;

ResourcesManager::~ResourcesManager() = default;

void ResourcesManager::init(const std::string& path) {
    if (!path.empty()) {
        resourcesPath = withSlash(path);
        setRingtoneDir("sounds");
        setKrispDir("krisp");
    }
    if (Log::enabled(Log::EVT)) LOGS(Log::EVT, " - Resources path: " + resourcesPath);
}

void ResourcesManager::setRingtoneDir(const std::string& dir) { ringtoneDir = subFolder(resourcesPath, dir); }

void ResourcesManager::setKrispDir(const std::string& dir) { krispDir = subFolder(resourcesPath, dir); }

std::string ResourcesManager::getRingtonePath(const std::string& fileName) const {
    if (ringtoneDir.empty()) return resourcesPath + fileName;
    const std::string path = ringtoneDir + fileName;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return resourcesPath + fileName;
    return path;
}

void* startProcessActivity() {
    LOGF(Log::INF, "Start background process activity");
    return &g_activityToken;
}

void finishProcessActivity(void* token) {
    if (token == nullptr) return;
    LOGF(Log::INF, "End background process activity");
}

}  // namespace vz
