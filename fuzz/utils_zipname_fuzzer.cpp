// Arbitrary archive entry names: an accepted one always stays below the destination.
#include "Utils/Zip/ZipLib.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!ZipLib::isSafeEntryName(name)) return 0;
    const std::filesystem::path root("/dest");
    // Normalising is purely textual: "a/../../x" becomes "/x", which relative to "/dest" starts
    // with "..".
    const std::filesystem::path target = (root / name).lexically_normal();
    const auto rel = target.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") std::abort();
    // Joining an absolute name replaces the root, so "/dest/x" would pass the check above and
    // needs its own test.
    if (name.find('\0') != std::string::npos || name[0] == '/') std::abort();
    return 0;
}
