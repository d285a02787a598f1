#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A script object of the native side as the kit sees it: a header whose class table the kit calls through.
struct som_asset_t;
struct som_passport_t;

struct som_asset_class_t {
    long (*asset_add_ref)(som_asset_t* thing);
    long (*asset_release)(som_asset_t* thing);
    long (*asset_get_interface)(som_asset_t* thing, const char* name, void** out);
    som_passport_t* (*asset_get_passport)(som_asset_t* thing);
};

struct som_asset_t {
    som_asset_class_t* isa = nullptr;
};

namespace sciter {

// The kit's script value: undefined, null, bool, 32-bit int, 64-bit int, float, string, array, map (keys in
// insertion order), a reference to a native asset, an error string, or a date (a UTC instant). Arrays and maps are
// values: copies share storage until one of them changes. Strings are held as UTF-8.
class value {
public:
    enum class type : uint8_t {
        undefined,
        null,
        boolean,
        integer,
        int64,
        floating,
        string,
        array,
        map,
        asset,
        error,
        date
    };
    using array_t = std::vector<value>;
    using map_t = std::vector<std::pair<std::string, value>>;

    value() = default;
    value(bool b) : m_type(type::boolean), m_int(b ? 1 : 0) {}
    value(int i) : m_type(type::integer), m_int(i) {}
    value(double d) : m_type(type::floating), m_float(d) {}
    value(const char* s) : value(std::string(s)) {}
    value(const char16_t* s) : value(std::u16string_view(s)) {}
    // No other pointer may silently become a boolean.
    template <class T>
    value(T*) = delete;
    // Text that is not well-formed UTF-8 keeps its valid parts; each bad sequence becomes U+FFFD, as the kit's
    // conversion to its UTF-16 strings makes it.
    value(std::string s);
    value(std::u16string_view s);
    value(const value& other);
    value(value&& other) noexcept;
    value& operator=(const value& other);
    value& operator=(value&& other) noexcept;
    ~value();

    static value null();
    static value make_int64(int64_t v);
    // An error string (the kit's string of unit 1) carrying the message.
    static value make_error(std::string_view message);
    static value make_array(array_t items = {});
    static value make_map();
    // A map of these entries as they are; the keys must be distinct (a decoder that has checked them).
    static value make_map(map_t items);
    // A value that keeps one reference to the asset while it lives.
    static value wrap_asset(som_asset_t* asset);
    // A date of the kit's kind: 100-nanosecond ticks since 1601-01-01 UTC.
    static value make_date(int64_t ticks);
    // The date of whole seconds since 1970-01-01 UTC.
    static value make_date_from_unix(uint32_t seconds);

    type get_type() const { return m_type; }
    bool is_undefined() const { return m_type == type::undefined; }
    bool is_null() const { return m_type == type::null; }
    bool is_bool() const { return m_type == type::boolean; }
    bool is_int() const { return m_type == type::integer; }
    bool is_int64() const { return m_type == type::int64; }
    bool is_float() const { return m_type == type::floating; }
    bool is_string() const { return m_type == type::string; }
    bool is_array() const { return m_type == type::array; }
    bool is_map() const { return m_type == type::map; }
    bool is_asset() const { return m_type == type::asset; }
    bool is_error_string() const { return m_type == type::error; }
    bool is_date() const { return m_type == type::date; }

    // Booleans and integers (the kit's int family); false for anything else.
    bool get_int(int32_t* out) const;
    int64_t get_int64() const { return m_int; }
    double get_double() const { return m_float; }
    bool get_bool() const { return m_int != 0; }
    // The UTF-8 text of a string or error string; empty otherwise.
    const std::string& get_chars() const;
    std::u16string get_utf16() const;
    som_asset_t* get_asset() const { return m_type == type::asset ? m_asset : nullptr; }
    // A date's ticks since 1601-01-01 UTC; 0 for anything else.
    int64_t get_date() const { return m_type == type::date ? m_int : 0; }

    // The kit's simple text conversion: strings as they are, numbers in decimal, booleans "true"/"false", null
    // "null", dates as ISO 8601 UTC text to the millisecond ("2001-09-09T01:46:40.000Z"); false (and empty text)
    // for undefined, arrays, maps and assets.
    bool to_string(std::string* out) const;
    // The kit's JSON-literal conversion: map keys in insertion order, a map member that is undefined left out, any
    // other undefined value and a float that is not finite written as null, a string up to its first zero byte,
    // an asset as null, an error string as its text and a date as the string of its ISO 8601 text (as a page's
    // JSON.stringify writes a Date).
    std::string to_json_literal() const;

    // Arrays.
    size_t length() const;
    value get_item(size_t index) const;
    // Makes an undefined value an array first; pads with undefined values.
    void set_item(size_t index, const value& v);
    void append(const value& v);
    const array_t* array_items() const;

    // Maps. A missing key, or a value that is not a map, gives undefined.
    value get_item(std::string_view key) const;
    value get_item(const char* key) const { return get_item(std::string_view(key)); }
    // Makes an undefined value a map first; replaces an existing key in place.
    void set_item(std::string_view key, const value& v);
    void set_item(const char* key, const value& v) { set_item(std::string_view(key), v); }
    const map_t* map_items() const;

    void clear();
    bool operator==(const value& other) const;
    bool operator!=(const value& other) const { return !(*this == other); }

private:
    void release();
    void copyFrom(const value& other);
    array_t& mutableArray();
    map_t& mutableMap();

    type m_type = type::undefined;
    int64_t m_int = 0;
    double m_float = 0;
    std::string m_str;
    std::shared_ptr<array_t> m_array;
    std::shared_ptr<map_t> m_map;
    som_asset_t* m_asset = nullptr;
};

std::string utf16_to_utf8(std::u16string_view s);
std::u16string utf8_to_utf16(std::string_view s);

}  // namespace sciter

// The kit's value functions over sciter::value, for code written against the kit's C interface.
using VALUE = sciter::value;
enum VALUE_RESULT : int { HV_OK = 0, HV_BAD_PARAMETER = 1, HV_INCOMPATIBLE_TYPE = 2 };
// Value types and units as the kit numbers them where the application passes them.
enum : unsigned {
    T_UNDEFINED = 0,
    T_NULL = 1,
    T_BOOL = 2,
    T_INT = 3,
    T_FLOAT = 4,
    T_STRING = 5,
    T_ARRAY = 7,
    T_MAP = 9,
    T_ASSET = 21
};
enum : unsigned { UT_STRING_STRING = 0, UT_STRING_ERROR = 1 };

int ValueInit(VALUE* pval);
int ValueClear(VALUE* pval);
int ValueCopy(VALUE* dst, const VALUE* src);
// unit UT_STRING_ERROR makes the kit's error string.
int ValueStringDataSet(VALUE* pval, const char16_t* chars, unsigned length, unsigned units);
int ValueStringData(const VALUE* pval, std::u16string* chars);
// Booleans as 0 or 1, integers as they are, numbers cut toward zero (none beyond 32 bits); nothing else.
int ValueIntData(const VALUE* pval, int* pData);
int ValueIntDataSet(VALUE* pval, int data, unsigned type, unsigned units);
// type T_ASSET wraps the asset whose header address is given.
int ValueInt64DataSet(VALUE* pval, int64_t data, unsigned type, unsigned units);
int ValueGetValueOfKey(const VALUE* pval, const VALUE* pkey, VALUE* pretval);
int ValueSetValueToKey(VALUE* pval, const VALUE* pkey, const VALUE* pval_to_set);
int ValueElementsCount(const VALUE* pval, int* pn);
int ValueNthElementValue(const VALUE* pval, int n, VALUE* pretval);
int ValueNthElementValueSet(VALUE* pval, int n, const VALUE* pval_to_set);
// how 0: the simple conversion of sciter::value::to_string; the value becomes that string.
int ValueToString(VALUE* pval, unsigned how);
