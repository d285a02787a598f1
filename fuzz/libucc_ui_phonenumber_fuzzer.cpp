// Reads arbitrary bytes as the key-value entries of a contact record's phone-number groups.
#include "cvn_common/Exception.h"
#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool stepPast = data[0] & 1;
    UCP::PKT::KVPacket::Iterator it(data + 1, uint32_t(size - 1));
    std::vector<UCC::UI::PhoneNumberInfo> numbers;
    try {
        // Each load consumes at least one entry or stops on a closing entry, which the next step passes.
        for (int guard = 0; it.isValid() && guard < 4096; ++guard) {
            const uint32_t before = it.remain();
            numbers.emplace_back().load(it, stepPast);
            if (it.remain() > before) std::abort();
            if (it.isValid() && it.remain() == before) it.next();
        }
    } catch (const Exception&) {
    }
    for (const auto& n : numbers) {
        const std::string& shown = n.displayNumber(UCC::UI::PhoneNumberInfo::s_defaultCountry);
        if (!shown.empty() && shown != n.local && shown != n.global && shown != n.number && shown != n.e164)
            std::abort();
    }
    return 0;
}
