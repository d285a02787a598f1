#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The user's private runtime folder and the small private files kept there: names of local meeting points that
// other users of the machine must not learn or take first. Any thread.
namespace Utils {

// $XDG_RUNTIME_DIR when it names, by an absolute path, a folder of this user that nobody else may enter (as the
// base-directory rules require of it); empty otherwise, and callers fall back to their shared places. create: a
// missing folder (the last level only) is made, mode 0700, as the instance guard does.
std::filesystem::path privateRuntimeFolder(bool create = false);

// privateRuntimeFolder() when there is one; else the folder "corvana-<uid>" of this user in the temporary folder,
// made with mode 0700 when missing. When that name is anything but a folder of this user that nobody else may enter
// (another user took it first), a folder "corvana-<uid>.<random>" of this user's alone beside it (the first such
// one there, else a new one), never the taken one. Empty when the temporary folder is missing or no folder can be
// made there: never a shared place.
std::filesystem::path userPrivateFolder();

// The hex text of count bytes from the system's random source; empty when the source fails.
std::string randomHex(size_t count);

// The content of a regular file of this user that nobody else may read or write, opened without following a
// symbolic link and at most maxSize bytes long; nothing otherwise.
std::optional<std::string> readPrivateFile(const std::filesystem::path& path, size_t maxSize);

// Puts the text at path as a file of mode 0600 that appears whole: written under a temporary name beside it, then
// linked (replace false: false when the path already exists) or renamed (replace true) into place.
bool writePrivateFile(const std::filesystem::path& path, const std::string& text, bool replace);

}  // namespace Utils
