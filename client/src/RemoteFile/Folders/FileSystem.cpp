/*
 * Prepares the data folder at start and removes old cache entries. initializeFileSystem() runs the
 * whole sequence: init_file_system() makes the folders and fills the paths, the set is marked
 * ready and handed over, and clearOldItems() then goes through the two caches. The wrappers ending
 * in Logged turn exceptions into warnings, so one bad folder does not stop the sequence.
 */
#include "RemoteFile/Folders/FileSystem.h"

#include "Utils/Text/Util.h"
#include "cvn_common/Log/Logger.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>

namespace RemoteFile {

namespace fs = std::filesystem;

namespace {

void ensureFolder(const fs::path& path, const char* label) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path may also set the error, so not_found is let through to be created. Other
    // errors, such as a link pointing at itself, are thrown.
    if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, error);
    if (status.type() == fs::file_type::not_found) {
        // Makes one level only, so the parent must exist by now.
        fs::create_directory(path, error);
        if (error) {
            LOGF(Log::WRN, "Failed to create directory \"%s\": %s", label, error.message().c_str());
            return;
        }
    }
    // Reached for a path that already existed too, even a plain file, since only not_found leads
    // to creation.
    LOGF(Log::INF, "Directory \"%s\" has been created", label);
}

// A failure of one folder is logged and leaves the others to be made.
void ensureFolderLogged(const fs::path& path, const char* label) {
    try {
        ensureFolder(path, label);
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "Failed to create directory \"%s\": %s", label, e.what());
    }
}

void clearLogged(const fs::path& folder, std::time_t now) {
    try {
        // An exception ends this folder's pass; entries not yet reached stay until a later start.
        clearOldItems(folder, kCacheMaxAgeSeconds, now);
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[rfm] clean-up stopped folder=\"%s\" reason=\"%s\"", Path::toString(folder).c_str(), e.what());
    }
}

}  // namespace

void init_file_system(const fs::path& dataFolder, Application::AppPaths& paths) {
    const fs::path avatars = dataFolder / "avatars";
    const fs::path addons = dataFolder / "addons";
    const fs::path videoEffects = addons / "video_effects";
    const fs::path backgrounds = dataFolder / "virtual_backgrounds";
    const fs::path defaultBackgrounds = backgrounds / "default";
    const fs::path downloads = dataFolder / "downloaded";
    const fs::path attachments = downloads / "attachments";
    const fs::path voicemails = downloads / "voicemail";
    const fs::path linkPreviews = downloads / "link_preview_cache";
    ensureFolderLogged(avatars, "avatars directory");
    paths.avatars = avatars;
    ensureFolderLogged(addons, "addons directory");
    paths.addons = addons;
    ensureFolderLogged(videoEffects, "video_effects directory");
    paths.videoEffects = videoEffects;
    ensureFolderLogged(backgrounds, "virtual_backgrounds directory");
    paths.virtualBackgrounds = backgrounds;
    ensureFolderLogged(defaultBackgrounds, "virtual_backgrounds/default directory");
    ensureFolderLogged(downloads, "downloads directory");
    paths.downloads = downloads;
    ensureFolderLogged(attachments, "attachments directory");
    paths.attachments = attachments;
    ensureFolderLogged(voicemails, "voicemails directory");
    paths.voicemails = voicemails;
    ensureFolderLogged(linkPreviews, "link_preview_cache directory");
    paths.linkPreviewCache = linkPreviews;
}

void clearOldItems(const fs::path& folder, long maxAgeSeconds, std::time_t now) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // The file clock may count from another epoch than time_t, so the time is converted before
        // the two are compared.
        const auto written = std::chrono::file_clock::to_sys(entry.last_write_time());
        const long long seconds = std::chrono::floor<std::chrono::seconds>(written).time_since_epoch().count();
        // With a limit of 2592000, an age of exactly 2592000 seconds is kept and 2592001 is
        // removed. A write time in the future gives a negative age and is kept. For a folder its
        // own write time counts, not that of its content.
        if (static_cast<long long>(now) - seconds > maxAgeSeconds) fs::remove_all(entry.path());
    }
}

void initializeFileSystem(const fs::path& dataFolder, Application::AppPaths& paths,
                          const std::function<void(const Application::AppPaths&)>& handOver, std::time_t now) {
    init_file_system(dataFolder, paths);
    paths.ready = true;
    // An empty function is allowed and skipped. Handing over before the clean-up spares the
    // receiver the wait for deletions.
    if (handOver) handOver(paths);
    clearLogged(paths.attachments, now);
    clearLogged(paths.linkPreviewCache, now);
}

}  // namespace RemoteFile
