#include "cvn_common/XML/Listener.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/SkipTag.h"

#include <memory>

namespace XML {

Listener::Listener() = default;
Listener::~Listener() = default;

void Listener::addChar(char c) { m_text.push_back(c); }

void Listener::onFirstTag(std::string&, AttributesStorage&) {}

bool Listener::isReplace() { return false; }

// The stack hands over ownership with the pointer; a listener owned elsewhere overrides this.
void Listener::destroyXMLListener() { delete this; }

SkipTag::SkipTag(bool owned, int depth) : m_depth(depth), m_owned(owned) {}

SkipTag::SkipTag(const std::string&) : m_depth(1), m_owned(true) {}

SkipTag::~SkipTag() = default;

Listener* SkipTag::startTag(std::string&, AttributesStorage&) {
    ++m_depth;
    return nullptr;
}

bool SkipTag::endTag(std::string&) { return m_depth-- == 1; }

void SkipTag::destroyXMLListener() {
    if (m_owned) {
        delete this;
        return;
    }
    m_depth = 1;
}

SkipOneTag::SkipOneTag(const std::string& tagName, const std::string& logFormat, unsigned logLevel)
    : m_tagName(tagName), m_logFormat(logFormat), m_logLevel(logLevel) {}

SkipOneTag::~SkipOneTag() = default;

Listener* SkipOneTag::startTag(std::string& tag, AttributesStorage&) {
    if (Log::enabled(m_logLevel)) {
        if (m_logFormat.empty()) {
            Log::Logger::_sPrintf(m_logLevel, __FILE__, __LINE__, "Skip tag '%s' in '%s'", tag.c_str(),
                                  m_tagName.c_str());
        } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            // The owner's format, given in code, takes the child's name.
            Log::Logger::_sPrintf(m_logLevel, __FILE__, __LINE__, m_logFormat.c_str(), tag.c_str());
#pragma GCC diagnostic pop
        }
    }
    return std::make_unique<SkipTag>(true, 1).release();
}

bool SkipOneTag::endTag(std::string& tag) { return tag == m_tagName; }

void SkipOneTag::destroyXMLListener() {
    if (m_owned) delete this;
}

}  // namespace XML
