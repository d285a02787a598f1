/*
 * Collects XML elements in one buffer and, in doFlush, wraps them in a numbered frame element that
 * it hands to the session. The buffer begins with kHeaderReserve spaces, because the header holds
 * ids known only at flush time; it is then written into that gap without moving the body.
 */
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/Encode.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

#include <cstdio>
#include <cstring>

namespace XFL {

BaseFrameWriter::BaseFrameWriter(BaseSession& session) : m_session(session) {
    m_buffer.reserve(2048);
    m_buffer.assign(kHeaderReserve, ' ');
}

BaseFrameWriter::~BaseFrameWriter() = default;

void BaseFrameWriter::appendAttr(const Utils::EString& name, const Utils::EString& value) {
    m_buffer.append(name.data(), name.size());
    XML::appendEncode(m_buffer, value);
    m_buffer += '"';
}

void BaseFrameWriter::appendAttr(const Utils::EString& name, int32_t value) {
    m_buffer.append(name.data(), name.size());
    m_buffer += std::to_string(value);
    m_buffer += '"';
}

void BaseFrameWriter::appendAttr(const Utils::EString& name, uint32_t value) {
    m_buffer.append(name.data(), name.size());
    m_buffer += std::to_string(value);
    m_buffer += '"';
}

void BaseFrameWriter::appendAttr(const Utils::EString& name, uint64_t value) {
    m_buffer.append(name.data(), name.size());
    m_buffer += std::to_string(value);
    m_buffer += '"';
}

void BaseFrameWriter::closeTag() { m_buffer += "/>"; }

// The tested size includes the reserved header space. The threshold is not a hard limit, since the
// element added after the check may be of any length.
void BaseFrameWriter::flushIfFull() {
    if (m_buffer.size() > kFlushThreshold) doFlush();
}

void BaseFrameWriter::doFlush() {
    // The id is raised before the frame is built, because sendFrame throws unless the frame's id
    // equals lastOutId.
    uint32_t id = ++m_session.lastOutId;
    char header[kHeaderReserve + 1];
    int n = std::snprintf(header, sizeof(header), "<frame id=\"%u\" ack=\"%u\">", id, m_session.lastInId);
    uint32_t headerSize = uint32_t(n);
    // Places the header directly against the body: with ids 7 and 3 it has 22 characters, and the
    // spaces before start are not sent. The reserve must hold the longest header, 40 characters
    // with two ten-digit ids.
    uint32_t start = kHeaderReserve - headerSize;
    std::memcpy(&m_buffer[start], header, headerSize);
    m_buffer += "</frame>";
    const char* text = m_buffer.data() + start;
    uint32_t length = uint32_t(m_buffer.size()) - start;
    // False means that no connection is attached; the frame stays queued and goes out on the next
    // attach.
    bool sent = m_session.sendFrame(m_session.createOutFrame(text, length, id));
    if (Log::enabled(Log::IO1)) {
        std::string masked = maskForLog(text, length);
        if (sent)
            LOGF(Log::IO1, "XFL::BaseSession[%p] sent data to [%p]: %.*s", static_cast<void*>(&m_session),
                 static_cast<void*>(m_session.connectionStream()), int(masked.size()), masked.data());
        else
            LOGF(Log::IO1, "XFL::BaseSession[%p] append data to output queue: %.*s", static_cast<void*>(&m_session),
                 int(masked.size()), masked.data());
    }
    m_buffer.assign(kHeaderReserve, ' ');
}

}  // namespace XFL
