#include "cvn_platform_uikit/Value.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sciter {

namespace {

void addRef(som_asset_t* a) {
    if (a && a->isa) a->isa->asset_add_ref(a);
}
void dropRef(som_asset_t* a) {
    if (a && a->isa) a->isa->asset_release(a);
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Calendar date of days since 1970-01-01 in the proleptic Gregorian calendar, for every year the ticks reach
// (gmtime is bounded by time_t and the C library's own limits).
void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

std::string isoText(int64_t ticks) {
    // Ticks before 1601 reach back about 29,000 years, still inside int64 milliseconds.
    const int64_t ms = floorDiv(ticks, kTicksPerMs) - kUnixEpochTicks / kTicksPerMs;
    const int64_t days = floorDiv(ms, 86'400'000);
    const int64_t inDay = ms - days * 86'400'000;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, &year, &month, &day);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(year), month, day,
                  unsigned(inDay / 3'600'000), unsigned(inDay / 60'000 % 60), unsigned(inDay / 1000 % 60),
                  unsigned(inDay % 1000));
    return buf;
}

void writeJsonString(JsonWriter& w, const std::string& s) {
    w.String(s.c_str(), static_cast<rapidjson::SizeType>(std::strlen(s.c_str())));
}

void writeJson(JsonWriter& w, const value& v, int depth) {
    // Values are trees built by code, but a copy-on-write cycle is impossible only by construction: stay bounded.
    if (depth > 512) {
        w.Null();
        return;
    }
    switch (v.get_type()) {
        case value::type::boolean:
            w.Bool(v.get_bool());
            return;
        case value::type::integer:
        case value::type::int64:
            w.Int64(v.get_int64());
            return;
        case value::type::floating:
            if (std::isfinite(v.get_double())) {
                w.Double(v.get_double());
            } else {
                w.Null();
            }
            return;
        case value::type::string:
        case value::type::error:
            writeJsonString(w, v.get_chars());
            return;
        case value::type::date:
            writeJsonString(w, isoText(v.get_date()));
            return;
        case value::type::array:
            w.StartArray();
            for (const auto& item : *v.array_items()) writeJson(w, item, depth + 1);
            w.EndArray();
            return;
        case value::type::map:
            w.StartObject();
            for (const auto& [key, member] : *v.map_items()) {
                if (member.is_undefined()) continue;
                writeJsonString(w, key);
                writeJson(w, member, depth + 1);
            }
            w.EndObject();
            return;
        default:
            w.Null();
            return;
    }
}

}  // namespace

std::string value::to_json_literal() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeJson(writer, *this, 0);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool wellFormedUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi) return false;
        for (size_t k = 2; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

value::value(std::string s) : m_type(type::string) {
    m_str = wellFormedUtf8(s) ? std::move(s) : utf16_to_utf8(utf8_to_utf16(s));
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t c = 0xFFFD;
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b >> 5) == 0x6) {
            n = 2;
        } else if ((b >> 4) == 0xE) {
            n = 3;
        } else if ((b >> 3) == 0x1E) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > s.size()) {
                n = 1;
            } else {
                c = b & (0xFF >> (n + 1));
                for (size_t k = 1; k < n; ++k) {
                    const auto cb = static_cast<unsigned char>(s[i + k]);
                    if ((cb >> 6) != 0x2) {
                        c = 0xFFFD;
                        n = k;
                        break;
                    }
                    c = (c << 6) | (cb & 0x3F);
                }
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

value::value(std::u16string_view s) : m_type(type::string), m_str(utf16_to_utf8(s)) {}

value::value(const value& other) { copyFrom(other); }

value::value(value&& other) noexcept
    : m_type(other.m_type),
      m_int(other.m_int),
      m_float(other.m_float),
      m_str(std::move(other.m_str)),
      m_array(std::move(other.m_array)),
      m_map(std::move(other.m_map)),
      m_asset(other.m_asset) {
    other.m_asset = nullptr;
    other.m_type = type::undefined;
}

value& value::operator=(const value& other) {
    if (this != &other) {
        value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

value& value::operator=(value&& other) noexcept {
    if (this != &other) {
        release();
        m_type = other.m_type;
        m_int = other.m_int;
        m_float = other.m_float;
        m_str = std::move(other.m_str);
        m_array = std::move(other.m_array);
        m_map = std::move(other.m_map);
        m_asset = other.m_asset;
        other.m_asset = nullptr;
        other.m_type = type::undefined;
    }
    return *this;
}

value::~value() { release(); }

void value::copyFrom(const value& other) {
    m_type = other.m_type;
    m_int = other.m_int;
    m_float = other.m_float;
    m_str = other.m_str;
    m_array = other.m_array;
    m_map = other.m_map;
    m_asset = other.m_asset;
    if (m_type == type::asset) addRef(m_asset);
}

void value::release() {
    if (m_type == type::asset) dropRef(m_asset);
    m_asset = nullptr;
    m_array.reset();
    m_map.reset();
    m_str.clear();
    m_int = 0;
    m_float = 0;
    m_type = type::undefined;
}

void value::clear() { release(); }

value value::null() {
    value v;
    v.m_type = type::null;
    return v;
}

value value::make_int64(int64_t v) {
    value r;
    r.m_type = type::int64;
    r.m_int = v;
    return r;
}

value value::make_error(std::string_view message) {
    value r;
    r.m_type = type::error;
    r.m_str.assign(message);
    return r;
}

value value::make_array(array_t items) {
    value r;
    r.m_type = type::array;
    r.m_array = std::make_shared<array_t>(std::move(items));
    return r;
}

value value::make_map() {
    value r;
    r.m_type = type::map;
    r.m_map = std::make_shared<map_t>();
    return r;
}

value value::make_map(map_t items) {
    value r;
    r.m_type = type::map;
    r.m_map = std::make_shared<map_t>(std::move(items));
    return r;
}

value value::wrap_asset(som_asset_t* asset) {
    value r;
    if (!asset) return r;
    r.m_type = type::asset;
    r.m_asset = asset;
    addRef(asset);
    return r;
}

value value::make_date(int64_t ticks) {
    value r;
    r.m_type = type::date;
    r.m_int = ticks;
    return r;
}

value value::make_date_from_unix(uint32_t seconds) {
    return make_date(int64_t(seconds) * 10'000'000 + kUnixEpochTicks);
}

bool value::get_int(int32_t* out) const {
    if (m_type != type::integer && m_type != type::boolean) return false;
    if (out) *out = static_cast<int32_t>(m_int);
    return true;
}

const std::string& value::get_chars() const {
    static const std::string empty;
    return (m_type == type::string || m_type == type::error) ? m_str : empty;
}

std::u16string value::get_utf16() const { return utf8_to_utf16(get_chars()); }

bool value::to_string(std::string* out) const {
    std::string text;
    switch (m_type) {
        case type::string:
        case type::error:
            text = m_str;
            break;
        case type::null:
            text = "null";
            break;
        case type::date:
            text = isoText(m_int);
            break;
        case type::boolean:
            text = m_int ? "true" : "false";
            break;
        case type::integer:
        case type::int64:
            text = std::to_string(m_int);
            break;
        case type::floating: {
            if (std::isfinite(m_float) && m_float == std::floor(m_float) && std::fabs(m_float) < 1e15) {
                text = std::to_string(static_cast<int64_t>(m_float));
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.17g", m_float);
                text = buf;
            }
            break;
        }
        default:
            if (out) out->clear();
            return false;
    }
    if (out) *out = std::move(text);
    return true;
}

size_t value::length() const {
    if (m_type == type::array) return m_array->size();
    if (m_type == type::map) return m_map->size();
    return 0;
}

value value::get_item(size_t index) const {
    if (m_type == type::array && index < m_array->size()) return (*m_array)[index];
    if (m_type == type::map && index < m_map->size()) return (*m_map)[index].second;
    return value();
}

value::array_t& value::mutableArray() {
    if (m_type != type::array) {
        release();
        m_type = type::array;
        m_array = std::make_shared<array_t>();
    } else if (m_array.use_count() > 1) {
        m_array = std::make_shared<array_t>(*m_array);
    }
    return *m_array;
}

value::map_t& value::mutableMap() {
    if (m_type != type::map) {
        release();
        m_type = type::map;
        m_map = std::make_shared<map_t>();
    } else if (m_map.use_count() > 1) {
        m_map = std::make_shared<map_t>(*m_map);
    }
    return *m_map;
}

void value::set_item(size_t index, const value& v) {
    auto& items = mutableArray();
    if (index >= items.size()) items.resize(index + 1);
    items[index] = v;
}

void value::append(const value& v) { mutableArray().push_back(v); }

const value::array_t* value::array_items() const { return m_type == type::array ? m_array.get() : nullptr; }

value value::get_item(std::string_view key) const {
    if (m_type != type::map) return value();
    for (const auto& [k, v] : *m_map) {
        if (k == key) return v;
    }
    return value();
}

void value::set_item(std::string_view key, const value& v) {
    auto& items = mutableMap();
    for (auto& [k, existing] : items) {
        if (k == key) {
            existing = v;
            return;
        }
    }
    items.emplace_back(std::string(key), v);
}

const value::map_t* value::map_items() const { return m_type == type::map ? m_map.get() : nullptr; }

bool value::operator==(const value& other) const {
    if (m_type != other.m_type) return false;
    switch (m_type) {
        case type::undefined:
        case type::null:
            return true;
        case type::boolean:
        case type::integer:
        case type::int64:
        case type::date:
            return m_int == other.m_int;
        case type::floating:
            return m_float == other.m_float;
        case type::string:
        case type::error:
            return m_str == other.m_str;
        case type::array:
            return *m_array == *other.m_array;
        case type::map:
            return *m_map == *other.m_map;
        case type::asset:
            return m_asset == other.m_asset;
    }
    return false;
}

}  // namespace sciter

int ValueInit(VALUE* pval) {
    if (!pval) return HV_BAD_PARAMETER;
    pval->clear();
    return HV_OK;
}

int ValueClear(VALUE* pval) { return ValueInit(pval); }

int ValueCopy(VALUE* dst, const VALUE* src) {
    if (!dst || !src) return HV_BAD_PARAMETER;
    *dst = *src;
    return HV_OK;
}

int ValueStringDataSet(VALUE* pval, const char16_t* chars, unsigned length, unsigned units) {
    if (!pval) return HV_BAD_PARAMETER;
    const std::u16string_view text = chars ? std::u16string_view(chars, length) : std::u16string_view();
    if (units == UT_STRING_ERROR) {
        *pval = sciter::value::make_error(sciter::utf16_to_utf8(text));
    } else {
        *pval = sciter::value(text);
    }
    return HV_OK;
}

int ValueStringData(const VALUE* pval, std::u16string* chars) {
    if (!pval || !chars) return HV_BAD_PARAMETER;
    if (!pval->is_string() && !pval->is_error_string()) return HV_INCOMPATIBLE_TYPE;
    *chars = pval->get_utf16();
    return HV_OK;
}

int ValueIntData(const VALUE* pval, int* pData) {
    if (!pval || !pData) return HV_BAD_PARAMETER;
    int32_t v = 0;
    if (pval->is_float()) {
        // A number is cut toward zero; one that no 32-bit integer holds (or not a number at all) has no reading.
        const double d = std::trunc(pval->get_double());
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) return HV_INCOMPATIBLE_TYPE;
        *pData = static_cast<int>(d);
        return HV_OK;
    }
    if (!pval->get_int(&v)) return HV_INCOMPATIBLE_TYPE;
    *pData = v;
    return HV_OK;
}

int ValueIntDataSet(VALUE* pval, int data, unsigned type, unsigned) {
    if (!pval) return HV_BAD_PARAMETER;
    if (type == T_BOOL) {
        *pval = sciter::value(data != 0);
    } else if (type == T_INT) {
        *pval = sciter::value(data);
    } else {
        return HV_INCOMPATIBLE_TYPE;
    }
    return HV_OK;
}

int ValueInt64DataSet(VALUE* pval, int64_t data, unsigned type, unsigned) {
    if (!pval) return HV_BAD_PARAMETER;
    if (type == T_ASSET) {
        *pval = sciter::value::wrap_asset(reinterpret_cast<som_asset_t*>(static_cast<intptr_t>(data)));
    } else {
        *pval = sciter::value::make_int64(data);
    }
    return HV_OK;
}

int ValueGetValueOfKey(const VALUE* pval, const VALUE* pkey, VALUE* pretval) {
    if (!pval || !pkey || !pretval) return HV_BAD_PARAMETER;
    std::string key;
    pkey->to_string(&key);
    *pretval = pval->get_item(std::string_view(key));
    return HV_OK;
}

int ValueSetValueToKey(VALUE* pval, const VALUE* pkey, const VALUE* pval_to_set) {
    if (!pval || !pkey || !pval_to_set) return HV_BAD_PARAMETER;
    std::string key;
    pkey->to_string(&key);
    pval->set_item(std::string_view(key), *pval_to_set);
    return HV_OK;
}

int ValueElementsCount(const VALUE* pval, int* pn) {
    if (!pval || !pn) return HV_BAD_PARAMETER;
    *pn = static_cast<int>(pval->length());
    return HV_OK;
}

int ValueNthElementValue(const VALUE* pval, int n, VALUE* pretval) {
    if (!pval || !pretval || n < 0) return HV_BAD_PARAMETER;
    *pretval = pval->get_item(static_cast<size_t>(n));
    return HV_OK;
}

int ValueNthElementValueSet(VALUE* pval, int n, const VALUE* pval_to_set) {
    if (!pval || !pval_to_set || n < 0) return HV_BAD_PARAMETER;
    pval->set_item(static_cast<size_t>(n), *pval_to_set);
    return HV_OK;
}

int ValueToString(VALUE* pval, unsigned) {
    if (!pval) return HV_BAD_PARAMETER;
    std::string text;
    if (!pval->to_string(&text)) return HV_INCOMPATIBLE_TYPE;
    *pval = sciter::value(std::move(text));
    return HV_OK;
}
