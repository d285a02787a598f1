#pragma once

#include "cvn_common/XML/XMLException.h"

#include <cstddef>
#include <string>
#include <vector>

namespace XML {

class AttributesStorage;
class Listener;

// Dispatches start and end tags to a stack of listeners and checks that end tags match the open ones.
// Owns the listeners on its stack: each one receives destroyXMLListener when it is popped or when the stack is
// destroyed.
class SAXStack {
public:
    // Deepest element nesting (and listener stack) accepted; peers' frames nest a few levels.
    static constexpr size_t kMaxDepth = 256;

    // Sees every tag before the listeners; returning true consumes the tag.
    class PreProcessor {
    public:
        virtual ~PreProcessor();
        virtual bool ppStartTag(std::string& tag, AttributesStorage& attributes) = 0;
        virtual bool ppStopTag(std::string& tag) = 0;
    };

    SAXStack();
    ~SAXStack();
    SAXStack(const SAXStack&) = delete;
    SAXStack& operator=(const SAXStack&) = delete;

    // Not owned; null removes it.
    void setPreProcessor(PreProcessor* preProcessor) { m_preProcessor = preProcessor; }
    // When set (the default), a document that ends inside an element while listeners remain is rejected.
    void setStrictEnd(bool strictEnd) { m_strictEnd = strictEnd; }
    bool isStrictEnd() const { return m_strictEnd; }

    void setStreamName(const std::string& name) { m_streamName = name; }
    const std::string& getStreamName() const { return m_streamName; }
    void setPosition(const StreemPosition& position) { m_position = position; }
    const StreemPosition& getPosition() const { return m_position; }

    // Takes the listener over.
    void pushListener(Listener* listener);
    Listener* topListener() const { return m_listeners.empty() ? nullptr : m_listeners.back(); }
    size_t listenerCount() const { return m_listeners.size(); }
    size_t openTagCount() const { return m_tags.size(); }

    void startTag(std::string& tag, AttributesStorage& attributes);
    void stopTag(std::string& tag);

private:
    [[noreturn]] void fail(const std::string& text) const;
    void popListener();

    PreProcessor* m_preProcessor = nullptr;  // Owned by whoever installed it; outlives the parse.
    std::vector<std::string> m_tags;
    std::vector<Listener*> m_listeners;
    std::string m_streamName;
    StreemPosition m_position;
    bool m_strictEnd = true;
};

}  // namespace XML
