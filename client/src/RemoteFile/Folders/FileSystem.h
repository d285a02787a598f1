#pragma once

#include "Utils/Paths/AppPaths.h"

#include <ctime>
#include <filesystem>
#include <functional>

namespace RemoteFile {

// Cached attachments and link previews older than this are removed at start.
inline constexpr long kCacheMaxAgeSeconds = 2592000;

// Lays out the application's folders below the data folder, parents first, making each that is missing (not its
// parents) and logging one line per folder. Every path is stored, also that of a folder that could not be made.
void init_file_system(const std::filesystem::path& dataFolder, Application::AppPaths& paths);

// Removes each entry directly inside the folder, with all it holds, whose last write lies more than maxAgeSeconds
// before now (whole seconds). Throws std::filesystem::filesystem_error on the first entry it cannot handle.
void clearOldItems(const std::filesystem::path& folder, long maxAgeSeconds, std::time_t now = std::time(nullptr));

// The worker's first job at start: the folders, then the ready set handed over, then the two caches cleaned. A
// failure is logged and ends only its own folder or clean-up: the set always becomes ready and is handed over.
void initializeFileSystem(const std::filesystem::path& dataFolder, Application::AppPaths& paths,
                          const std::function<void(const Application::AppPaths&)>& handOver,
                          std::time_t now = std::time(nullptr));

}  // namespace RemoteFile
