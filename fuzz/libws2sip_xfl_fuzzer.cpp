// Feeds one received document to the frame layer's parser of a client session.
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

#include <cstdint>
#include <memory>

namespace {

// Parses one document in a client session that has already flushed three times, then traps if the
// queue or the last outgoing id is out of bounds.
class Parser : public XFL::BaseFrameParser {
public:
    using BaseFrameParser::BaseFrameParser;
    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage&) override { return skipOne(tag); }
};

class Session : public XFL::WSSession {
public:
    Session() : WSSession(true) {
        parser = std::make_unique<Parser>(*this);
        writer = std::make_unique<XFL::BaseFrameWriter>(*this);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session;
    // Done before parsing, so that the input meets a session with outgoing frames already
    // numbered.
    for (int i = 0; i < 3; ++i) session.writer->doFlush();
    try {
        session.parser->parseFrame(reinterpret_cast<const char*>(data), uint32_t(size));
    } catch (const Exception&) {
    }
    // Checked after a throw as well: input may shorten the queue, never lengthen it.
    if (session.queuedFrames > 3 || session.lastOutId != 3) __builtin_trap();
    return 0;
}
