#include "cvn_common/JSON/Parser.h"

#include "cvn_common/Exception.h"

#include <cstring>

namespace JSON {

const Utils::ConstString C_NULL("null");
const Utils::ConstString C_TRUE("true");
const Utils::ConstString C_FALSE("false");

Parser::Listener::~Listener() = default;

void Parser::Listener::jsonDestroyListener() {
    // Listeners handed to a parser are owned by it unless they override this.
    delete this;
}

void Parser::Listener::jsonOnValue(const Utils::EString&, EntryType, const Utils::EString*) {}

Parser::Listener* Parser::Listener::jsonOnObject(const Utils::EString*) {
    ++m_depth;
    return nullptr;
}

Parser::Listener* Parser::Listener::jsonOnArray(const Utils::EString*) {
    ++m_depth;
    return nullptr;
}

bool Parser::Listener::jsonOnEntryClosed() { return m_depth-- == 1; }

void DummyListener::jsonDestroyListener() {}

Parser::Parser(Listener* listener, const Utils::EString* rootKey) : m_rootKey(rootKey), m_head(nullptr) {
    if (listener) push(listener);
}

Parser::~Parser() {
    while (Listener* top = m_head) {
        m_head = top->m_next;
        top->m_next = nullptr;
        top->jsonDestroyListener();
    }
}

void Parser::emptyListener() { Exception::raise("Parser::onValue() - empty listener"); }

void Parser::push(Listener* listener) {
    // A listener that hands back the head would link to itself; treat it as staying one level deeper.
    if (listener == m_head) return;
    listener->m_next = m_head;
    m_head = listener;
}

void Parser::pop() {
    Listener* top = m_head;
    m_head = top->m_next;
    top->m_next = nullptr;
    top->jsonDestroyListener();
}

// Compares with literals holding the texts of C_NULL, C_TRUE and C_FALSE, which the compiler can inline.
EntryType Parser::detectEntryType() const {
    const Utils::EString& word = m_value.str;
    if (word.size() == 4) {
        if (std::memcmp(word.data(), "null", 4) == 0) return ET_NULL;
        if (std::memcmp(word.data(), "true", 4) == 0) return ET_BOOLEAN;
    } else if (word.size() == 5 && std::memcmp(word.data(), "false", 5) == 0) {
        return ET_BOOLEAN;
    }
    return ET_OTHER;
}

}  // namespace JSON
