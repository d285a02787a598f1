/*
 * Fills an upload record from a JSON object, with absent texts and counts becoming empty or zero.
 */
#include "cvn_libucc_ui/UCC/UI/UploadInfo.h"

#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"

namespace UCC::UI {

void UploadInfo::load(const JSON::Object& object) {
    static const std::string kEmpty;
    uuid = object.string("uuid", kEmpty);
    size = object.u64("size", 0);
    completed = object.u64("completed", 0);
    // The timeout is relative seconds: 30 at clock reading 100500 ms gives deadline 130. Zero or
    // absent leaves the deadline unchanged.
    if (const uint32_t timeout = object.u32("timeout", 0))
        deadline = timeout + static_cast<uint32_t>(Utils::HRClock::msec64() / 1000);
    const std::string& text = object.string("status", kEmpty);
    if (text == "pending")
        status = Pending;
    else if (text == "completed")
        status = Completed;
    else if (text == "failed")
        status = Failed;
    else
        LOGF(Log::PNC, "UCC::UI unsuported upload info status [%s]", text.c_str());
}

}  // namespace UCC::UI
