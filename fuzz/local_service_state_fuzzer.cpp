// Reads arbitrary bytes as the local service's state file: a state comes back or StateFileError says why, and a
// state read back from its own text is the same text again.
#include "cvn_local_service/KeptState.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const cvn::testing::KeptState state = cvn::testing::KeptState::parse(text);
        const std::string written = state.text();
        if (cvn::testing::KeptState::parse(written).text() != written) __builtin_trap();
    } catch (const cvn::testing::StateFileError&) {
    }
    return 0;
}
