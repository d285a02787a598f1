// Requests a web process sends to the UI process: the value decoder must reject or read any bytes safely.
#include "cvn_platform_uikit/Wire.h"

#include <cstddef>
#include <cstdint>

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
