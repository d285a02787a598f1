// Runs arbitrary in-call messages through the protocol into the attendees controller and the store of a meeting
// client that already holds a participant of two legs: no crash, and every bundle keeps only legs of its key.
#include "cvn_meetingclient_testing/InCallMessageReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    static cvn::testing::InCallMessageReader reader;
    const std::string message(reinterpret_cast<const char*>(bytes), size);
    if (reader.readAfterJoin(message) > 3 + size) std::abort();
    return 0;
}
