// The archive reader over arbitrary bytes: opening and looking items up never reads out of bounds or hangs.
#include "cvn_platform_uikit/Archive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvn::uikit::ArchiveReader reader;
    if (!reader.open(data, size)) return 0;
    for (const char* path : {"index.html", "mainwindow.html", "a", "ss-patterns/text.png", ""}) {
        reader.item(std::string_view(path));
    }
    return 0;
}
