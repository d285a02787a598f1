#include "cvn_common/JSON/Path.h"

#include "cvn_common/JSON/SimpleParser.h"
#include "cvn_common/Log/Logger.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

namespace JSON {

namespace {

bool sameName(const char* name, uint32_t length, const Utils::EString* key) {
    return key && key->size() == length && std::memcmp(key->data(), name, length) == 0;
}

bool isText(const Utils::EString& part, const char* text) {
    const size_t length = std::strlen(text);
    return part.size() == length && std::memcmp(part.data(), text, length) == 0;
}

bool endsWith(const Utils::EString& part, char c) { return !part.empty() && part[part.size() - 1] == c; }

Utils::EString withoutLast(const Utils::EString& part) { return Utils::EString(part.data(), part.size() - 1); }

// Every ':' separates two parts, so a trailing ':' leaves an empty last part; an empty path has no parts.
std::vector<Utils::EString> splitParts(const Utils::EString& path) {
    std::vector<Utils::EString> parts;
    if (path.empty()) return parts;
    uint32_t start = 0;
    for (uint32_t i = 0; i < path.size(); ++i) {
        if (path[i] != ':') continue;
        parts.emplace_back(path.data() + start, i - start);
        start = i + 1;
    }
    parts.emplace_back(path.data() + start, path.size() - start);
    return parts;
}

EntryType containerType(char kind) { return kind == '[' ? ET_ARRAY : ET_OBJECT; }

PathNode* findOrCreateChild(PathNode* parent, char kind, const Utils::EString& name) {
    PathNode** link = &parent->m_children;
    for (; *link; link = &(*link)->m_next) {
        if ((*link)->kind() == kind && (*link)->name() == name) return *link;
    }
    *link = PathNode::create(parent, kind, name);
    return *link;
}

}  // namespace

PathValue* PathValue::create(const Utils::EString& name, PathCallback callback, void* argument) {
    void* memory = ::operator new(sizeof(PathValue) + name.size());
    auto* value = ::new (memory) PathValue(callback, argument, name.size());
    if (!name.empty()) std::memcpy(static_cast<char*>(memory) + sizeof(PathValue), name.data(), name.size());
    return value;
}

void PathValue::destroy(PathValue* value) {
    while (value) {
        PathValue* next = value->m_next;
        value->~PathValue();
        ::operator delete(value);
        value = next;
    }
}

bool PathValue::matches(const Utils::EString* key) const {
    return m_nameLength == 0 || sameName(reinterpret_cast<const char*>(this + 1), m_nameLength, key);
}

void PathValue::GetSTR(void* userData, void* argument, EntryType type, const Utils::EString& value) {
    if (type == ET_NULL) return;
    auto* target = reinterpret_cast<std::string*>(static_cast<char*>(userData) + reinterpret_cast<uintptr_t>(argument));
    target->assign(value.data(), value.size());
}

PathNode* PathNode::create(PathNode* parent, char kind, const Utils::EString& name) {
    void* memory = ::operator new(sizeof(PathNode) + name.size());
    auto* node = ::new (memory) PathNode(parent, kind, name.size());
    if (!name.empty()) std::memcpy(static_cast<char*>(memory) + sizeof(PathNode), name.data(), name.size());
    return node;
}

void PathNode::destroy(PathNode* node) {
    while (node) {
        PathNode* next = node->m_next;
        destroy(node->m_children);
        PathValue::destroy(node->m_values);
        node->~PathNode();
        ::operator delete(node);
        node = next;
    }
}

bool PathNode::matches(char kind, const Utils::EString* key) const {
    return m_kind == kind &&
           (m_nameLength == 0 || sameName(reinterpret_cast<const char*>(this + 1), m_nameLength, key));
}

PathBuilder::PathBuilder(const char* path, PathCallback callback, void* argument, ...)
    : m_root(PathNode::create(nullptr, 0, Utils::EString())), m_last(m_root.get()) {
    if (!path) return;
    parsePath(path, callback, argument);
    va_list args;
    va_start(args, argument);
    while (const char* next = va_arg(args, const char*)) {
        PathCallback nextCallback = va_arg(args, PathCallback);
        void* nextArgument = va_arg(args, void*);
        parsePath(next, nextCallback, nextArgument);
    }
    va_end(args);
}

PathBuilder::~PathBuilder() = default;

void PathBuilder::parsePath(const Utils::EString& path, PathCallback callback, void* argument) {
    const int pathLength = static_cast<int>(path.size());
    if (!callback) {
        LOGF(Log::PNC, "Invalid JSON path [%.*s]", pathLength, path.data());
        return;
    }
    PathNode* node = nullptr;
    Utils::EString last;
    if (!path.empty() && path[0] == '+') {
        node = m_last;
        last = Utils::EString(path.data() + 1, path.size() - 1);
    } else {
        const std::vector<Utils::EString> parts = splitParts(path);
        if (parts.empty()) {
            LOGF(Log::PNC, "Invalid JSON path [%.*s]", pathLength, path.data());
            return;
        }
        node = m_root.get();
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const Utils::EString& part = parts[i];
            const bool arrayFollows = isText(parts[i + 1], "[");
            char kind = '{';
            Utils::EString name;
            if (isText(part, "*")) {
                kind = arrayFollows ? '[' : '{';
            } else if (isText(part, "[")) {
                kind = isText(parts[i + 1], "{") ? '{' : '[';
            } else if (endsWith(part, '[')) {
                kind = '[';
                name = withoutLast(part);
            } else if (arrayFollows) {
                kind = '[';
                name = part;
            } else {
                name = endsWith(part, '{') ? withoutLast(part) : part;
            }
            node = findOrCreateChild(node, kind, name);
        }
        m_last = node;
        last = parts.back();
    }
    if (last.empty() || isText(last, "[") || isText(last, "{")) {
        if (node->m_onOpen) {
            LOGF(Log::PNC, "JSON path [%.*s] open call already defined", pathLength, path.data());
            return;
        }
        node->m_onOpen = callback;
        return;
    }
    if (isText(last, "]") || isText(last, "}")) {
        if (node->m_onClose) {
            LOGF(Log::PNC, "JSON path [%.*s] close call already defined", pathLength, path.data());
            return;
        }
        node->m_onClose = callback;
        return;
    }
    const Utils::EString name = isText(last, "*") ? Utils::EString() : last;
    PathValue** link = &node->m_values;
    for (; *link; link = &(*link)->m_next) {
        if ((*link)->name() == name) {
            LOGF(Log::PNC, "JSON path [%.*s] value call already exists", pathLength, path.data());
            return;
        }
    }
    *link = PathValue::create(name, callback, argument);
}

void PathBuilder::parseJSON(void* userData, const Utils::EString& text) const {
    PathParser parser(m_root.get(), userData, text);
}

PathParser::PathParser(const PathNode* root, void* userData, const Utils::EString& text)
    : m_current(root), m_userData(userData) {
    SimpleParser parser(this, &Utils::ZeroString.str());
    parser.parse(text);
}

// The path parser lives on its caller's stack, never on the heap.
void PathParser::jsonDestroyListener() {}

void PathParser::jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key) {
    for (const PathValue* binding = m_current->m_values; binding; binding = binding->m_next) {
        if (!binding->matches(key)) continue;
        if (binding->name().empty())
            binding->m_callback(m_userData, const_cast<Utils::EString*>(key), type, value);
        else
            binding->m_callback(m_userData, binding->m_argument, type, value);
        return;
    }
}

Parser::Listener* PathParser::jsonOnObject(const Utils::EString* key) { return enter('{', key); }

Parser::Listener* PathParser::jsonOnArray(const Utils::EString* key) { return enter('[', key); }

Parser::Listener* PathParser::enter(char kind, const Utils::EString* key) {
    const PathNode* child = m_current->m_children;
    while (child && !child->matches(kind, key)) child = child->m_next;
    if (!child) {
        m_dummy.setDepth(1);
        return &m_dummy;
    }
    if (child->m_onOpen) {
        Parser::Listener* slot = this;
        child->m_onOpen(m_userData, &slot, containerType(kind), key ? *key : Utils::EString());
        if (slot && slot != this) return slot;
    }
    m_current = child;
    ++m_depth;
    return nullptr;
}

bool PathParser::jsonOnEntryClosed() {
    if (m_current->m_onClose)
        m_current->m_onClose(m_userData, this, containerType(m_current->kind()), Utils::EString());
    if (m_current->m_parent) m_current = m_current->m_parent;
    return --m_depth == 0;
}

}  // namespace JSON
