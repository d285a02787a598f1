/*
 * Walks one incoming XML document and sorts its elements by depth. A top-level ack or frame is
 * reported to the session, other top-level elements go to onL0Tag, and children of a frame go to
 * onL1FrameTag on opening and onL1FrameClosed on closing. Subclasses override these hooks; by
 * default the opening ones log the tag and skip it.
 */
#include "cvn_libws2sip/XFL/BaseFrameParser.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/Parser.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

namespace XFL {

BaseFrameParser::BaseFrameParser(BaseSession& session) : m_session(session) { m_skipOne.setOwned(false); }

BaseFrameParser::~BaseFrameParser() = default;

void BaseFrameParser::parseFrame(const char* data, uint32_t length) {
    m_depth = 0;
    m_inFrame = true;
    m_text.clear();
    XML::Parser parser;
    parser.parseStr(data, length, this);
}

XML::Listener* BaseFrameParser::panicSkipTag(const std::string& tag) {
    LOGF(Log::PNC, "XFL::FrameParser skip tag [%s] on doc level %u (session %p)", tag.c_str(), m_depth,
         static_cast<void*>(&m_session));
    return &m_skip;
}

// The same m_skipOne object is reused, so its tag name has to be set anew for each skipped
// element.
XML::Listener* BaseFrameParser::skipOne(const std::string& tag) {
    m_skipOne.setTagName(tag);
    m_skipOne.setOwned(false);
    return &m_skipOne;
}

XML::Listener* BaseFrameParser::onL0Tag(std::string& tag, XML::AttributesStorage&) { return panicSkipTag(tag); }

XML::Listener* BaseFrameParser::onL1XTag(std::string& tag, XML::AttributesStorage&) { return panicSkipTag(tag); }

XML::Listener* BaseFrameParser::onL1FrameTag(std::string& tag, XML::AttributesStorage&) { return panicSkipTag(tag); }

void BaseFrameParser::onL1FrameClosed(std::string&) {}

XML::Listener* BaseFrameParser::startTag(std::string& tag, XML::AttributesStorage& attributes) {
    XML::Listener* next = nullptr;
    if (m_depth == 0) {
        if (tag == "ack") {
            m_session.onACKReceived(attributes.getUnsigned("lrfId"));
        } else if (tag == "frame") {
            uint32_t id = attributes.getUnsigned("id");
            uint32_t ack = attributes.getUnsigned("ack");
            // A frame with neither id nor ack is accepted without the duplicate check. Otherwise a
            // refused frame, such as one sent again after a reconnect, is skipped whole, so its
            // commands do not run twice.
            if (id != 0 || ack != 0) {
                if (!m_session.testIncomingFrame(id, ack)) return &m_skip;
            } else {
                LOGF(Log::DBG, "XFL::BaseFrameParser accept OOB frame");
            }
            m_inFrame = true;
        } else {
            return onL0Tag(tag, attributes);
        }
    } else if (m_depth == 1) {
        next = m_inFrame ? onL1FrameTag(tag, attributes) : onL1XTag(tag, attributes);
    } else {
        return panicSkipTag(tag);
    }
    // A returned listener takes over the element, so only a null result counts it as open here.
    if (!next) ++m_depth;
    return next;
}

bool BaseFrameParser::endTag(std::string& tag) {
    if (m_depth > 0) --m_depth;
    // For an invite inside a frame the depth goes 0, 1, 2, then back to 1, where the hook runs,
    // and to 0, which reports the top element as finished.
    if (m_inFrame && m_depth == 1) onL1FrameClosed(tag);
    return m_depth == 0;
}

}  // namespace XFL
