#pragma once

#include "cvn_common/JSON/Parser.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <memory>
#include <string>

namespace JSON {

// One callback type serves three uses:
// - value bindings: (user data, the binding's argument, the value's type, the value text); a wildcard binding
//   gets the member's key (a const Utils::EString*) in place of the argument;
// - open callbacks: (user data, a Parser::Listener** slot holding the path parser, ET_OBJECT or ET_ARRAY, the
//   key); storing another listener in the slot hands it the whole entry, and the parser releases it through
//   jsonDestroyListener when the entry closes;
// - close callbacks: (user data, the PathParser*, ET_OBJECT or ET_ARRAY, an empty text); the root counts as an
//   object.
using PathCallback = void (*)(void* userData, void* argument, EntryType type, const Utils::EString& value);

// A value binding; the record and its name are one allocation. An empty name is the wildcard.
class PathValue {
public:
    static PathValue* create(const Utils::EString& name, PathCallback callback, void* argument);
    // Frees the binding and the ones after it.
    static void destroy(PathValue* value);
    PathValue(const PathValue&) = delete;
    PathValue& operator=(const PathValue&) = delete;

    bool matches(const Utils::EString* key) const;
    Utils::EString name() const { return Utils::EString(reinterpret_cast<const char*>(this + 1), m_nameLength); }

    // Reads a value into the std::string at byte offset `argument` from `userData`; null leaves it unchanged.
    static void GetSTR(void* userData, void* argument, EntryType type, const Utils::EString& value);

    PathValue* m_next = nullptr;
    PathCallback m_callback;
    void* m_argument;

private:
    PathValue(PathCallback callback, void* argument, uint32_t nameLength)
        : m_callback(callback), m_argument(argument), m_nameLength(nameLength) {}
    ~PathValue() = default;

    uint32_t m_nameLength;
};

// A container on a bound path; the record and its name are one allocation. An empty name matches any key.
class PathNode {
public:
    static PathNode* create(PathNode* parent, char kind, const Utils::EString& name);
    // Frees the node, its siblings after it, and their bindings and children.
    static void destroy(PathNode* node);
    PathNode(const PathNode&) = delete;
    PathNode& operator=(const PathNode&) = delete;

    bool matches(char kind, const Utils::EString* key) const;
    Utils::EString name() const { return Utils::EString(reinterpret_cast<const char*>(this + 1), m_nameLength); }
    char kind() const { return m_kind; }

    PathNode* m_parent;
    PathValue* m_values = nullptr;
    PathNode* m_children = nullptr;
    PathNode* m_next = nullptr;
    PathCallback m_onClose = nullptr;
    PathCallback m_onOpen = nullptr;

private:
    PathNode(PathNode* parent, char kind, uint32_t nameLength)
        : m_parent(parent), m_nameLength(nameLength), m_kind(kind) {}
    ~PathNode() = default;

    uint32_t m_nameLength;
    char m_kind;  // '{', '[' or 0 for the root
};

// A set of paths compiled once into a tree, then applied to any number of documents. A path is a list of
// parts separated by ':'; see parsePath. Immutable while documents are parsed, so one builder may serve
// several threads.
class PathBuilder {
public:
    // Triples of (const char* path, PathCallback, void* argument), ended by a null pointer (nullptr) in place of
    // a path.
    PathBuilder(const char* path, PathCallback callback, void* argument, ...);
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;
    ~PathBuilder();

    // All parts but the last name the containers from the root: "name" or "name{" an object member, "name[" or
    // a part followed by "[" an array member, "*" any object (any array when followed by "["), "[" any array
    // (any object when followed by "{"). The last part binds: "", "[" or "{" the open callback, "]" or "}" the
    // close callback, "*" every value, other text the value of that member. A path starting with "+" binds its
    // rest at the containers of the previous full path. Bad or repeated bindings are logged and ignored.
    void parsePath(const Utils::EString& path, PathCallback callback, void* argument);

    // Calls the bindings for one document. Throws Exception as SimpleParser::parse does.
    void parseJSON(void* userData, const Utils::EString& text) const;

    const PathNode* root() const { return m_root.get(); }

private:
    struct NodeFree {
        void operator()(PathNode* node) const { PathNode::destroy(node); }
    };

    std::unique_ptr<PathNode, NodeFree> m_root;
    PathNode* m_last;  // Where the last full path's containers ended; inside m_root's tree.
};

// Applies a compiled path tree to one document, as the document's root listener.
class PathParser : public Parser::Listener {
public:
    // Parses at once; throws Exception as SimpleParser::parse does.
    PathParser(const PathNode* root, void* userData, const Utils::EString& text);

    void jsonDestroyListener() override;
    void jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key) override;
    Parser::Listener* jsonOnObject(const Utils::EString* key) override;
    Parser::Listener* jsonOnArray(const Utils::EString* key) override;
    bool jsonOnEntryClosed() override;

private:
    Parser::Listener* enter(char kind, const Utils::EString* key);

    const PathNode* m_current;  // Owned by the PathBuilder, which outlives the parse.
    void* m_userData;
    DummyListener m_dummy;
};

}  // namespace JSON
