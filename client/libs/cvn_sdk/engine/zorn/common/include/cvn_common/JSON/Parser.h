#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace JSON {

// The kind of a value as the listeners see it and as every tree entry stores it.
enum EntryType : uint32_t {
    ET_STRING = 1,
    ET_NUMBER = 2,
    ET_BOOLEAN = 3,
    ET_NULL = 4,
    ET_OBJECT = 5,
    ET_ARRAY = 6,
    ET_OTHER = 7,  // a bare word other than null, true and false
};

extern const Utils::ConstString C_NULL;
extern const Utils::ConstString C_TRUE;
extern const Utils::ConstString C_FALSE;

// Holds the stack of listeners that receive the events of one document. A parser serves one document.
class Parser {
public:
    // Receives parse events. The key is the member name inside an object and the parser's root key for array
    // elements. The value and key texts are valid only during the call.
    class Listener {
    public:
        Listener() = default;
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        virtual ~Listener();

        // Called when the parser pops this listener, or drops it after an error. Deletes the listener, so a
        // listener that is not allocated with new must override it.
        virtual void jsonDestroyListener();
        virtual void jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key);
        // A non-null result is pushed and receives the new entry; null keeps this listener one level deeper.
        virtual Listener* jsonOnObject(const Utils::EString* key);
        virtual Listener* jsonOnArray(const Utils::EString* key);
        // True when this listener's own entry has closed; the parser then pops it.
        virtual bool jsonOnEntryClosed();

        int depth() const { return m_depth; }
        void setDepth(int depth) { m_depth = depth; }

    protected:
        int m_depth = 1;

    private:
        friend class Parser;
        Listener* m_next = nullptr;  // Below this one on a parser's stack; set and cleared by the parser.
    };

    // A token's text: a view into the input when it needed no unescaping, else into the storage.
    struct StrBuf {
        Utils::EString str;
        std::string storage;

        void setView(const char* data, uint32_t length) { str = Utils::EString(data, length); }
        void useStorage() { str = Utils::EString(storage.data(), static_cast<uint32_t>(storage.size())); }
    };

    // The listener becomes the head of the stack; the root key is not owned and must outlive the parser.
    Parser(Listener* listener, const Utils::EString* rootKey);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    // Releases every listener still stacked (after an error) through jsonDestroyListener.
    virtual ~Parser();

protected:
    // The no-key flag marks array elements, which carry the root key. Inline, as the reader calls one per token.
    void onValue(EntryType type, bool noKey) {
        if (!m_head) emptyListener();
        m_head->jsonOnValue(m_value.str, type, noKey ? m_rootKey : &m_name.str);
    }
    void onObject(bool noKey) {
        if (!m_head) emptyListener();
        if (Listener* next = m_head->jsonOnObject(noKey ? m_rootKey : &m_name.str)) push(next);
    }
    void onArray(bool noKey) {
        if (!m_head) emptyListener();
        if (Listener* next = m_head->jsonOnArray(noKey ? m_rootKey : &m_name.str)) push(next);
    }
    void onEntryClosed() {
        if (!m_head) emptyListener();
        if (m_head->jsonOnEntryClosed()) pop();
    }
    // The type of the bare word in the value buffer.
    EntryType detectEntryType() const;
    bool hasListeners() const { return m_head != nullptr; }

    StrBuf m_name;
    StrBuf m_value;
    const Utils::EString* m_rootKey;

private:
    void push(Listener* listener);
    void pop();
    [[noreturn]] static void emptyListener();

    Listener* m_head;
};

// Swallows whatever it receives; never deleted by the parser.
class DummyListener : public Parser::Listener {
public:
    void jsonDestroyListener() override;
};

}  // namespace JSON
