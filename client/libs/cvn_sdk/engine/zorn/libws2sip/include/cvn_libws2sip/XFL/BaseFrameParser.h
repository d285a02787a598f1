#pragma once

#include "cvn_common/XML/Listener.h"
#include "cvn_common/XML/SkipTag.h"

#include <cstdint>
#include <string>

namespace XFL {

class BaseSession;

// Reads one received document: frame and ack roots are the layer's own, their depth-1 elements go to the hooks.
class BaseFrameParser : public XML::Listener {
public:
    explicit BaseFrameParser(BaseSession& session);
    ~BaseFrameParser() override;

    // Throws on malformed documents and missing attributes; what was applied before stays applied.
    void parseFrame(const char* data, uint32_t length);
    XML::Listener* panicSkipTag(const std::string& tag);

    // Hooks return the listener for the element's content, or null to stay with this parser.
    virtual XML::Listener* onL0Tag(std::string& tag, XML::AttributesStorage& attributes);
    virtual XML::Listener* onL1XTag(std::string& tag, XML::AttributesStorage& attributes);
    virtual XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes);
    virtual void onL1FrameClosed(std::string& tag);

    XML::Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override;
    bool endTag(std::string& tag) override;
    void destroyXMLListener() override {}

protected:
    // The one-element skipper pointed at tag, for a handled element whose body is not read.
    XML::Listener* skipOne(const std::string& tag);
    void clearText() { m_text.clear(); }

    BaseSession& m_session;  // Owns this parser.
    uint32_t m_depth = 0;
    bool m_inFrame = false;
    XML::SkipTag m_skip{false, 1};
    XML::SkipOneTag m_skipOne{std::string()};
};

}  // namespace XFL
