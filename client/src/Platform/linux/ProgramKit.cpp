#include "Platform/linux/ProgramKit.h"

#include "Platform/linux/InstallLayout.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_gpu/GlProbe.h"
#include "cvn_platform_uikit/UserFolders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace Application {

namespace {

// The pages' own data folder (their state file): a 0700 folder in the app's data folder; none when it cannot be made.
std::optional<std::string> pagesDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    if (data && data[0] == '/') {
        base = std::filesystem::path(data) / "Corvana";
    } else if (home && home[0] == '/') {
        base = std::filesystem::path(home) / ".local" / "share" / "Corvana";
    } else {
        return std::nullopt;
    }
    const std::filesystem::path folder = base / "pages";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
        LOGF(Log::WRN, "[app] no folder for the pages' state: %s", ec ? ec.message().c_str() : "chmod failed");
        return std::nullopt;
    }
    return folder.string();
}

}  // namespace

cvn::uikit::WebKitKit::Options programKitOptions(const std::filesystem::path& buildTreeExtensionFolder) {
    cvn::uikit::WebKitKit::Options options;
    const auto program = cvn::desktop::InstallLayout::runningProgram();
    options.extensionDir = cvn::desktop::InstallLayout::extensionFolder(
                               program, cvn::desktop::InstallLayout::buildTreeFolder(program, buildTreeExtensionFolder))
                               .string();
    // Without a GPU render node, WebKit's accelerated path draws through a software GL in the web process, which
    // costs more memory and start time than drawing without it.
    options.softwareRendering = !cvn::gpu::hasRenderNode();
    if (auto folder = pagesDataFolder()) options.folders["USER_APPDATA"] = *folder;
    // Where "Save to Downloads" puts a chat's files; the save itself never replaces one of the user's.
    if (auto downloads = cvn::uikit::userDownloadsFolder(); !downloads.empty())
        options.folders["downloads"] = downloads;
    return options;
}

}  // namespace Application
