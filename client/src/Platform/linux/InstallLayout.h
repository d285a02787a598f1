#pragma once

#include <filesystem>

namespace cvn::desktop {

// Where an installed client finds what its package ships, and where a client run from its build tree finds the
// same files instead. The program is the running executable's path.
struct InstallLayout {
    // A program installed as <prefix>/lib/corvana/corvana reads the package's shipped files from
    // <prefix>/share/corvana (its "resources" folder); elsewhere the fallback holds them.
    static std::filesystem::path shippedFilesFolder(const std::filesystem::path& program,
                                                    const std::filesystem::path& fallback);
    // The shipped sounds: the "sounds" folder of the resources when it is there (an installed client), else the
    // build's folder of them (a client run from its build tree), else the resources' "sounds" all the same.
    static std::filesystem::path soundsFolder(const std::filesystem::path& resources,
                                              const std::filesystem::path& buildFolder);
    // The noise canceller's model, found the same way: the resources' "krisp" folder, else the build's.
    static std::filesystem::path noiseModelFolder(const std::filesystem::path& resources,
                                                  const std::filesystem::path& buildFolder);
    // The web-process extension: in "webext" beside the program when the package put it there, else where the
    // build leaves it.
    static std::filesystem::path extensionFolder(const std::filesystem::path& program,
                                                 const std::filesystem::path& buildFolder);
    // A folder of the build tree a program runs from: the build names it relative to the tree (the folder with
    // CMakeCache.txt nearest above the program), so that the programs keep no path of where they were built. An
    // absolute one is taken as it is; empty when the program is in no build tree.
    static std::filesystem::path buildTreeFolder(const std::filesystem::path& program,
                                                 const std::filesystem::path& relative);
    // The running executable, empty when the system does not say.
    static std::filesystem::path runningProgram();
};

}  // namespace cvn::desktop
