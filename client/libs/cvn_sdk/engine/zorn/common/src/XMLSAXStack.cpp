#include "cvn_common/XML/SAXStack.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/Listener.h"

#include <exception>
#include <string>

namespace XML {

SAXStack::PreProcessor::~PreProcessor() = default;

SAXStack::SAXStack() = default;

// Listeners left by an error or an unfinished document are released here; their destroyXMLListener must not
// escape a destructor.
SAXStack::~SAXStack() {
    while (!m_listeners.empty()) {
        try {
            popListener();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[XML] releasing a listener failed: %s", e.what());
        } catch (...) {
            LOGF(Log::FLT, "[XML] releasing a listener failed");
        }
    }
}

void SAXStack::fail(const std::string& text) const { throw XMLException(text, m_streamName, m_position); }

void SAXStack::popListener() {
    Listener* listener = m_listeners.back();
    m_listeners.pop_back();
    listener->destroyXMLListener();
}

void SAXStack::pushListener(Listener* listener) {
    if (!listener) Exception::raise("XML:: null listener");
    // The root plus one listener per open element.
    if (m_listeners.size() > kMaxDepth) {
        listener->destroyXMLListener();
        fail("Handler stack deeper than " + std::to_string(kMaxDepth + 1));
    }
    m_listeners.push_back(listener);
}

void SAXStack::startTag(std::string& tag, AttributesStorage& attributes) {
    // Peers choose the nesting; the stacks stay bounded.
    if (m_tags.size() >= kMaxDepth)
        fail("Tag '" + tag + "' nested deeper than " + std::to_string(kMaxDepth) + " elements");
    m_tags.push_back(tag);
    if (m_preProcessor && m_preProcessor->ppStartTag(tag, attributes)) return;
    if (m_listeners.empty()) fail("Handler stack is Empty!");

    Listener* top = m_listeners.back();
    top->m_position = m_position;
    Listener* next = top->startTag(tag, attributes);
    if (!next) return;

    bool replace = false;
    try {
        replace = next->isReplace();
    } catch (...) {
        next->destroyXMLListener();
        throw;
    }
    if (replace) {
        try {
            popListener();
        } catch (...) {
            next->destroyXMLListener();
            throw;
        }
    }
    pushListener(next);
    next->m_position = m_position;
    next->onFirstTag(tag, attributes);
}

void SAXStack::stopTag(std::string& tag) {
    if (m_tags.empty()) Exception::raisef("XML:: end tag [%s] found, but SAX stack is empty", tag.c_str());
    if (tag != m_tags.back()) fail("Try close tag '" + tag + "' but open tag '" + m_tags.back() + "'");
    m_tags.pop_back();
    if (m_preProcessor && m_preProcessor->ppStopTag(tag)) return;
    if (m_listeners.empty()) fail("Handler stack is Empty!");

    Listener* top = m_listeners.back();
    top->m_position = m_position;
    if (top->endTag(tag)) popListener();
}

}  // namespace XML
