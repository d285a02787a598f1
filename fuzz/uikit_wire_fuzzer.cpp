// Requests a web process sends to the UI process: the value decoder must reject or read any bytes safely.
#include "Wire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uikit::wire::Reader r(data, size);
    sciter::value v;
    if (uikit::wire::readValue(r, &v, [](uint64_t) -> som_asset_t* { return nullptr; })) {
        uikit::wire::Writer w;
        uikit::wire::writeValue(w, v, nullptr);
    }
    uikit::wire::Reader r2(data, size);
    uikit::wire::AssetInfo info;
    uikit::wire::readAssetInfo(r2, &info);
    return 0;
}
