// Extracts arbitrary archive bytes into a scratch folder and checks that nothing lands outside it.
#include "Utils/Zip/ZipLib.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path root = [] {
        char pattern[] = "/tmp/cvn_zipfuzz_XXXXXX";
        return fs::path(::mkdtemp(pattern));
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = scratch() / "in.zip";
    const fs::path out = scratch() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ZipLib::unzipFile(archive, out);
    // Only the archive and the destination may exist in the scratch folder.
    for (const auto& entry : fs::directory_iterator(scratch()))
        if (entry.path() != archive && entry.path() != out) std::abort();
    std::error_code ec;
    fs::remove_all(out, ec);
    return 0;
}
