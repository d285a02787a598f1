// Feeds one received document to the softphone command parser, with the logging defaults as listener.
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/SPP/Session.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SPP::FrameParserListener listener;
    SPP::Session session(true, &listener);
    try {
        session.parser->parseFrame(reinterpret_cast<const char*>(data), uint32_t(size));
    } catch (const Exception&) {
    }
    const char again[] = "<frame id=\"0\" ack=\"0\"><bye/></frame>";
    session.parser->parseFrame(again, sizeof(again) - 1);
    return 0;
}
