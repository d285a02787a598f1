// Requests a web process sends to the UI process: the value decoder must reject or read any bytes safely.
#include "cvn_platform_uikit/Wire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Frames of hundreds of kilobytes are where announced counts and many-key maps cost the most, so inputs may grow
// well past the default limit; a limit given on the command line still wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    static std::vector<char*> args;
    static char maxLen[] = "-max_len=1048576";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvn::uikit::wire::Reader r(data, size);
    sciter::value v;
    if (cvn::uikit::wire::readValue(r, &v, [](uint64_t) -> som_asset_t* { return nullptr; })) {
        cvn::uikit::wire::Writer w;
        cvn::uikit::wire::writeValue(w, v, nullptr);
    }
    cvn::uikit::wire::Reader r2(data, size);
    cvn::uikit::wire::AssetInfo info;
    cvn::uikit::wire::readAssetInfo(r2, &info);
    return 0;
}
