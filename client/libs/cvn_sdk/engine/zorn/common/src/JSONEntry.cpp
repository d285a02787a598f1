#include "cvn_common/JSON/Entry.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/SimpleParser.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"

namespace JSON {

namespace {

// Returned by the safe getters instead of null; they refuse additions, so they stay empty.
Object l_dummyObject;
Array l_dummyArray;

// Takes the subtree of a container that was refused; the parser deletes it when the subtree closes.
Parser::Listener* discardSubtree() { return std::make_unique<Parser::Listener>().release(); }

}  // namespace

Entry::~Entry() = default;

void Entry::jsonDestroyListener() {}

bool Entry::parse(const Utils::EString& text) {
    // Containers never change their depth, so the shared empty entries are never written here.
    if (m_depth != 1) m_depth = 1;
    SimpleParser parser(this, nullptr);
    return parser.parse(text);
}

void Value::serialize(ObjectWriter& writer, const std::string& name) const {
    if (type() == ET_STRING)
        writer.addValue(name, m_text);
    else
        writer.addRaw(name, m_text);
}

void Value::serialize(ArrayWriter& writer) const {
    if (type() == ET_STRING)
        writer.addValue(m_text);
    else
        writer.addRaw(m_text);
}

std::unique_ptr<Entry> Value::clone() const { return std::make_unique<Value>(type(), m_text); }

Object::~Object() = default;

void Object::jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key) {
    addEntry(key, std::make_unique<Value>(type, value.toString()));
}

Parser::Listener* Object::jsonOnObject(const Utils::EString* key) {
    if (Entry* child = addEntry(key, std::make_unique<Object>())) return child;
    return discardSubtree();
}

Parser::Listener* Object::jsonOnArray(const Utils::EString* key) {
    if (Entry* child = addEntry(key, std::make_unique<Array>())) return child;
    return discardSubtree();
}

// Every nested entry gets a listener of its own, so any close this object sees is its own.
bool Object::jsonOnEntryClosed() { return true; }

void Object::serialize(ObjectWriter& writer, const std::string& name) const {
    ObjectWriter child(writer, name);
    for (const auto& [key, entry] : m_members) entry->serialize(child, key);
}

void Object::serialize(ArrayWriter& writer) const {
    ObjectWriter child(writer);
    for (const auto& [key, entry] : m_members) entry->serialize(child, key);
}

void Object::serialize(std::string& out) const {
    ObjectWriter writer(out);
    for (const auto& [key, entry] : m_members) entry->serialize(writer, key);
}

std::unique_ptr<Entry> Object::clone() const {
    auto copy = std::make_unique<Object>();
    for (const auto& [key, entry] : m_members) copy->m_members.emplace(key, entry->clone());
    return copy;
}

Entry* Object::entry(const std::string& key) const {
    auto it = m_members.find(key);
    return it == m_members.end() ? nullptr : it->second.get();
}

Value* Object::value(const std::string& key) const {
    Entry* e = entry(key);
    if (!e || e->type() < ET_STRING || e->type() > ET_NULL) return nullptr;
    return static_cast<Value*>(e);
}

Object* Object::object(const std::string& key) const {
    Entry* e = entry(key);
    return e && e->type() == ET_OBJECT ? static_cast<Object*>(e) : nullptr;
}

Array* Object::array(const std::string& key) const {
    Entry* e = entry(key);
    return e && e->type() == ET_ARRAY ? static_cast<Array*>(e) : nullptr;
}

Object& Object::safeObject(const std::string& key) const {
    if (Object* o = object(key)) return *o;
    LOGF(Log::PNC, "JSON object with key [%s] not found, return dummy", key.c_str());
    return l_dummyObject;
}

Array& Object::safeArray(const std::string& key, bool log) const {
    if (Array* a = array(key)) return *a;
    if (log) LOGF(Log::PNC, "JSON array with key [%s] not found, return dummy", key.c_str());
    return l_dummyArray;
}

const Value* Object::scalar(const std::string& key) const {
    const Value* v = value(key);
    return v && v->type() != ET_NULL ? v : nullptr;
}

const std::string& Object::string(const std::string& key, const std::string& defaultValue) const {
    const Value* v = scalar(key);
    return v ? v->text() : defaultValue;
}

bool Object::boolean(const std::string& key, bool defaultValue) const {
    const Value* v = scalar(key);
    return v ? Utils::EString(v->text()) == C_TRUE.str() : defaultValue;
}

uint32_t Object::u32(const std::string& key, uint32_t defaultValue) const {
    const Value* v = scalar(key);
    return v ? Utils::EString(v->text()).toUnsigned() : defaultValue;
}

uint64_t Object::u64(const std::string& key, uint64_t defaultValue) const {
    const Value* v = scalar(key);
    return v ? Utils::EString(v->text()).toU64() : defaultValue;
}

Entry* Object::addEntry(const Utils::EString* key, std::unique_ptr<Entry> entry) {
    // A null key comes from the elements of a top-level array parsed into an object.
    if (!key) Exception::raise("NULL key for JSON::Object value");
    if (this == &l_dummyObject) {
        LOGF(Log::PNC, "Try add entry [%s] to dummy object", key->toString().c_str());
        return nullptr;
    }
    Entry* added = entry.get();
    auto [it, inserted] = m_members.try_emplace(key->toString());
    if (!inserted) LOGF(Log::PNC, "JSON::Object key [%s] already defined", it->first.c_str());
    it->second = std::move(entry);
    return added;
}

Object* Object::addObject(const Utils::EString& key) {
    return static_cast<Object*>(addEntry(&key, std::make_unique<Object>()));
}

void Object::setU64(const Utils::EString& key, uint64_t value) {
    const Utils::UInt2Str text(value);
    addEntry(&key, std::make_unique<Value>(ET_NUMBER, text.str().toString()));
}

void Object::setString(const Utils::EString& key, const Utils::EString& text) {
    addEntry(&key, std::make_unique<Value>(ET_STRING, text.toString()));
}

void Object::setArray(const Utils::EString& key, const Array& array) { addEntry(&key, array.clone()); }

void Object::delEntry(const std::string& key) {
    auto it = m_members.find(key);
    if (it != m_members.end()) m_members.erase(it);
}

Array::~Array() = default;

Entry* Array::append(std::unique_ptr<Entry> entry) {
    if (this == &l_dummyArray) return nullptr;
    m_elements.push_back(std::move(entry));
    return m_elements.back().get();
}

void Array::jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString*) {
    append(std::make_unique<Value>(type, value.toString()));
}

Parser::Listener* Array::jsonOnObject(const Utils::EString*) {
    if (Entry* child = append(std::make_unique<Object>())) return child;
    return discardSubtree();
}

Parser::Listener* Array::jsonOnArray(const Utils::EString*) {
    if (Entry* child = append(std::make_unique<Array>())) return child;
    return discardSubtree();
}

bool Array::jsonOnEntryClosed() { return true; }

void Array::serialize(ObjectWriter& writer, const std::string& name) const {
    ArrayWriter child(writer, name);
    for (const auto& element : m_elements) element->serialize(child);
}

void Array::serialize(ArrayWriter& writer) const {
    ArrayWriter child(writer);
    for (const auto& element : m_elements) element->serialize(child);
}

void Array::serialize(std::string& out) const {
    ArrayWriter writer(out);
    for (const auto& element : m_elements) element->serialize(writer);
}

std::unique_ptr<Entry> Array::clone() const {
    auto copy = std::make_unique<Array>();
    copy->m_elements.reserve(m_elements.size());
    for (const auto& element : m_elements) copy->m_elements.push_back(element->clone());
    return copy;
}

Object& Array::safeObject(uint32_t index) const {
    if (index >= m_elements.size()) {
        LOGF(Log::PNC, "JSON::Array::safeObjectTry(%u) return dummy object, array size is %u", index, size());
        return l_dummyObject;
    }
    const Entry* e = m_elements[index].get();
    if (e->type() != ET_OBJECT) {
        LOGF(Log::PNC, "JSON::Array::safeObjectTry(%u) return dummy object, element type %u", index,
             static_cast<unsigned>(e->type()));
        return l_dummyObject;
    }
    return *static_cast<Object*>(m_elements[index].get());
}

}  // namespace JSON
