// Thumbnail info files as found on disk: any text parses or is refused without a crash, and what parses writes
// back to text that parses to the same sizes.
#include "RemoteFile/Thumbnails/PictureThumbnail.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RemoteFile::PictureThumbnail::Info info;
    if (!RemoteFile::fromJSON(std::string(reinterpret_cast<const char*>(data), size), info)) return 0;
    RemoteFile::PictureThumbnail::Info again;
    if (!RemoteFile::fromJSON(RemoteFile::toJSON(info), again)) abort();
    if (!(again.crop == info.crop && again.original == info.original && again.scaled == info.scaled)) abort();
    return 0;
}
