#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace XFL {

class BaseSession;

// Collects commands behind a reserve for the frame header and turns them into one numbered frame per flush.
class BaseFrameWriter {
public:
    static constexpr uint32_t kHeaderReserve = 64;
    // A command that finds more than this in the buffer (reserve included) starts a new frame.
    static constexpr uint32_t kFlushThreshold = 24576;

    explicit BaseFrameWriter(BaseSession& session);
    BaseFrameWriter(const BaseFrameWriter&) = delete;
    BaseFrameWriter& operator=(const BaseFrameWriter&) = delete;
    virtual ~BaseFrameWriter();

    // name carries its leading blank, the attribute name, "=" and the opening quote.
    void appendAttr(const Utils::EString& name, const Utils::EString& value);
    void appendAttr(const Utils::EString& name, int32_t value);
    void appendAttr(const Utils::EString& name, uint32_t value);
    void appendAttr(const Utils::EString& name, uint64_t value);
    void closeTag();
    void doFlush();
    // Flushes first when the pending frame has passed the threshold.
    void flushIfFull();

    std::string& buffer() { return m_buffer; }
    uint32_t bufferSize() const { return uint32_t(m_buffer.size()); }

protected:
    BaseSession& m_session;  // Owns this writer.
    std::string m_buffer;
};

}  // namespace XFL
