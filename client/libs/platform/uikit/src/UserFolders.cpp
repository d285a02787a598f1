#include "cvn_platform_uikit/UserFolders.h"

#include "cvn_common/Log/Logger.h"

#include <glib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace cvn::uikit {

std::string userDownloadsFolder() {
    const char* env = std::getenv("HOME");
    const std::filesystem::path home =
        std::filesystem::path(env && env[0] == '/' ? env : g_get_home_dir()).lexically_normal();
    if (!home.is_absolute() || home == home.root_path()) return {};
    std::filesystem::path folder;
    if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        folder = std::filesystem::path(configured).lexically_normal();
    }
    // A folder named with a trailing slash normalises to one with an empty last part.
    if (!folder.empty() && !folder.has_filename()) folder = folder.parent_path();
    if (!folder.is_absolute() || folder == home || folder == folder.root_path()) folder = home / "Downloads";
    std::error_code ec;
    const bool made = std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        LOGF(Log::WRN, "[uikit] no downloads folder: %s", ec ? ec.message().c_str() : "not a folder");
        return {};
    }
    if (made) ::chmod(folder.c_str(), 0700);
    return folder.string();
}

}  // namespace cvn::uikit
