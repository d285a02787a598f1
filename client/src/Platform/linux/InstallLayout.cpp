/*
 * Finds folders by testing candidate paths on disk in a fixed order, starting from the
 * executable's path or a resources folder. Errors go into an error_code, so an is_directory test
 * that fails counts as an absent folder instead of raising an exception. Nothing is remembered
 * between calls.
 */
#include "Platform/linux/InstallLayout.h"

#include <system_error>

namespace cvn::desktop {

namespace fs = std::filesystem;

fs::path InstallLayout::shippedFilesFolder(const fs::path& program, const fs::path& fallback) {
    std::error_code error;
    const fs::path lib = program.parent_path();
    if (lib.filename() != "corvana" || lib.parent_path().filename() != "lib") return fallback;
    // From /usr/lib/corvana/corvana this gives /usr/share/corvana, which counts only if it holds a
    // "resources" folder.
    const fs::path share = lib.parent_path().parent_path() / "share" / "corvana";
    return fs::is_directory(share / "resources", error) ? share : fallback;
}

namespace {

fs::path shippedOrBuilt(const fs::path& shipped, const fs::path& buildFolder) {
    std::error_code error;
    if (fs::is_directory(shipped, error)) return shipped;
    return !buildFolder.empty() && fs::is_directory(buildFolder, error) ? buildFolder : shipped;
}

}  // namespace

fs::path InstallLayout::soundsFolder(const fs::path& resources, const fs::path& buildFolder) {
    return shippedOrBuilt(resources / "sounds", buildFolder);
}

fs::path InstallLayout::noiseModelFolder(const fs::path& resources, const fs::path& buildFolder) {
    return shippedOrBuilt(resources / "krisp", buildFolder);
}

fs::path InstallLayout::extensionFolder(const fs::path& program, const fs::path& buildFolder) {
    std::error_code error;
    const fs::path beside = program.parent_path() / "webext";
    // An empty "webext" counts as absent; the build folder is returned without a test of its own.
    return fs::is_directory(beside, error) && !fs::is_empty(beside, error) ? beside : buildFolder;
}

fs::path InstallLayout::buildTreeFolder(const fs::path& program, const fs::path& relative) {
    if (relative.empty() || relative.is_absolute()) return relative;
    std::error_code error;
    for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        // With /b/CMakeCache.txt present, /b/bin/app and "out/../snd" give /b/snd: the dots are
        // resolved in the text, not on disk.
        if (fs::is_regular_file(folder / "CMakeCache.txt", error)) return (folder / relative).lexically_normal();
        if (!folder.has_relative_path()) break;  // the root, its own parent
    }
    return {};
}

fs::path InstallLayout::runningProgram() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program;
}

}  // namespace cvn::desktop
