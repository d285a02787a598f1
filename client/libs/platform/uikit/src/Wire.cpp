/*
 * Turns native values, asset descriptions and dates into bytes and back. A Writer appends to one
 * growing buffer, and frame() puts the length in front. A Reader moves along the bytes it was
 * given, and each read returns false when too few are left. Nothing marks where a field or a list
 * ends, so the reading side has to take fields in exactly the order the writing side put them.
 * Nested reads share one Reader, and with it one position and one memory budget.
 */
#include "cvn_platform_uikit/Wire.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace cvn::uikit::wire {

namespace {
constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kUnixEpochMs = 11'644'473'600'000;
}  // namespace

int64_t dateMilliseconds(int64_t ticks) {
    // Division truncates toward zero, so a negative remainder takes one more off to round down.
    // Ticks of -1 give 0 - 1 = -1 ms, not 0.
    const int64_t floored = ticks / kTicksPerMs - (ticks % kTicksPerMs < 0 ? 1 : 0);
    return floored - kUnixEpochMs;
}

// On false, ticks is left untouched. 0 ms gives 11,644,473,600,000 * 10,000 =
// 116,444,736,000,000,000 ticks.
bool dateTicks(double milliseconds, int64_t* ticks) {
    // NaN has to be stopped here: it compares false with both limits below and would reach the
    // integer cast.
    if (!std::isfinite(milliseconds)) return false;
    const double since1601 = std::floor(milliseconds) + double(kUnixEpochMs);
    // Whole milliseconds, exact in a double this far, whose ticks still fit.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kTicksPerMs;
    if (since1601 > double(kLimit) || since1601 < -double(kLimit)) return false;
    *ticks = int64_t(since1601) * kTicksPerMs;
    return true;
}

// Lowest byte first, whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
void Writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out.push_back(uint8_t(v >> (8 * i)));
}

void Writer::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) m_out.push_back(uint8_t(v >> (8 * i)));
}

// The bit pattern itself travels, so negative zero and infinities arrive unchanged.
void Writer::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}

void Writer::str(std::string_view s) {
    u32(uint32_t(s.size()));
    m_out.insert(m_out.end(), s.begin(), s.end());
}

// The length leaves out its own four bytes: a 10-byte message becomes 14 bytes that start with 10.
// The buffer itself is not changed.
std::vector<uint8_t> Writer::frame() const {
    std::vector<uint8_t> out;
    out.reserve(m_out.size() + 4);
    const uint32_t n = uint32_t(m_out.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    out.insert(out.end(), m_out.begin(), m_out.end());
    return out;
}

bool Reader::u8(uint8_t* v) {
    if (left() < 1) return false;
    *v = *m_p++;
    return true;
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as a plain
// int would run into the sign bit.
bool Reader::u32(uint32_t* v) {
    if (left() < 4) return false;
    *v = uint32_t(m_p[0]) | (uint32_t(m_p[1]) << 8) | (uint32_t(m_p[2]) << 16) | (uint32_t(m_p[3]) << 24);
    m_p += 4;
    return true;
}

bool Reader::u64(uint64_t* v) {
    if (left() < 8) return false;
    uint64_t r = 0;
    // Starts at the last byte, the highest one, so that the first byte ends up lowest.
    for (int i = 7; i >= 0; --i) r = (r << 8) | m_p[i];
    *v = r;
    m_p += 8;
    return true;
}

bool Reader::f64(double* v) {
    uint64_t bits;
    if (!u64(&bits)) return false;
    std::memcpy(v, &bits, 8);
    return true;
}

// Limits the memory that a small input can unfold into: an undefined value is one byte here but a
// whole sciter::value once read. Comparing before subtracting keeps the unsigned budget from
// wrapping.
bool Reader::charge(size_t bytes) {
    if (bytes > m_budget) return false;
    m_budget -= bytes;
    return true;
}

bool Reader::str(std::string* s) {
    uint32_t n;
    // The length is held against the bytes left before it is charged, so an impossible one costs
    // no budget. After a failure here the four length bytes may already be consumed.
    if (!u32(&n) || n > left() || !charge(n)) return false;
    s->assign(reinterpret_cast<const char*>(m_p), n);
    m_p += n;
    return true;
}

// With an empty class name and no members this takes 20 bytes: 8 for the handle and 4 for each of
// three zero lengths.
void writeAssetInfo(Writer& w, const AssetInfo& info) {
    w.u64(info.handle);
    w.str(info.className);
    w.u32(uint32_t(info.methods.size()));
    for (const auto& m : info.methods) w.str(m);
    w.u32(uint32_t(info.properties.size()));
    for (const auto& [name, writable] : info.properties) {
        w.str(name);
        w.u8(writable ? 1 : 0);
    }
}

// On false, info may be partly filled.
bool readAssetInfo(Reader& r, AssetInfo* info) {
    uint32_t n;
    // Counts are believed only as far as the bytes left can hold them: a name takes at least its 4-byte length.
    if (!r.u64(&info->handle) || !r.str(&info->className) || !r.u32(&n) || n > r.left() / 4) return false;
    info->methods.clear();
    for (uint32_t i = 0; i < n; ++i) {
        std::string m;
        // The string object is charged apart from its text, since an empty name is only 4 bytes in
        // the input.
        if (!r.charge(sizeof(std::string)) || !r.str(&m)) return false;
        info->methods.push_back(std::move(m));
    }
    // A property is at least a 4-byte length and a flag byte, so 20 bytes left allow four.
    // Dividing avoids the overflow that n * 5 could have.
    if (!r.u32(&n) || n > r.left() / 5) return false;
    info->properties.clear();
    for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        uint8_t wflag;
        if (!r.charge(sizeof(std::string) + 1) || !r.str(&name) || !r.u8(&wflag)) return false;
        info->properties.emplace_back(std::move(name), wflag != 0);
    }
    return true;
}

void writeValue(Writer& w, const sciter::value& v, const std::function<bool(som_asset_t*, AssetInfo*)>& describe) {
    using T = sciter::value::type;
    switch (v.get_type()) {
        case T::undefined:
            w.u8(kUndefined);
            return;
        case T::null:
            w.u8(kNull);
            return;
        case T::boolean:
            w.u8(kBool);
            w.u8(v.get_bool() ? 1 : 0);
            return;
        case T::integer:
            w.u8(kInt);
            // Negative numbers keep their two's complement bits: -1 goes out as four FF bytes, and
            // readValue casts it back through int32_t.
            w.u32(uint32_t(int32_t(v.get_int64())));
            return;
        case T::int64:
            w.u8(kInt64);
            w.u64(uint64_t(v.get_int64()));
            return;
        case T::floating:
            w.u8(kFloat);
            w.f64(v.get_double());
            return;
        case T::string:
            w.u8(kString);
            w.str(v.get_chars());
            return;
        case T::error:
            w.u8(kError);
            w.str(v.get_chars());
            return;
        case T::date:
            w.u8(kDate);
            w.u64(uint64_t(v.get_date()));
            return;
        case T::array: {
            w.u8(kArray);
            // The count must equal the number of items that follow, as the reader has nothing else
            // to tell it where the array stops.
            w.u32(uint32_t(v.length()));
            for (const auto& item : *v.array_items()) writeValue(w, item, describe);
            return;
        }
        case T::map: {
            w.u8(kMap);
            w.u32(uint32_t(v.length()));
            for (const auto& [key, item] : *v.map_items()) {
                w.str(key);
                writeValue(w, item, describe);
            }
            return;
        }
        case T::asset: {
            AssetInfo info;
            // The tag waits for the answer, since it depends on it: an asset that cannot be
            // described goes out as null.
            if (describe && describe(v.get_asset(), &info)) {
                w.u8(kAsset);
                writeAssetInfo(w, info);
            } else {
                w.u8(kNull);
            }
            return;
        }
    }
}

// v is assigned only once a value has been read whole, so a failure deep inside leaves the
// caller's value as it was. The depth check bounds the recursion: a value at kMaxDepth is still
// read, one below it is refused.
bool readValue(Reader& r, sciter::value* v, const std::function<som_asset_t*(uint64_t)>& resolve, int depth) {
    if (depth > kMaxDepth || !r.charge(sizeof(sciter::value))) return false;
    uint8_t tag;
    if (!r.u8(&tag)) return false;
    switch (tag) {
        case kUndefined:
            *v = sciter::value();
            return true;
        case kNull:
            *v = sciter::value::null();
            return true;
        case kBool: {
            uint8_t b;
            if (!r.u8(&b)) return false;
            *v = sciter::value(b != 0);
            return true;
        }
        case kInt: {
            uint32_t i;
            if (!r.u32(&i)) return false;
            *v = sciter::value(int(int32_t(i)));
            return true;
        }
        case kInt64: {
            uint64_t i;
            if (!r.u64(&i)) return false;
            *v = sciter::value::make_int64(int64_t(i));
            return true;
        }
        case kFloat: {
            double d;
            if (!r.f64(&d)) return false;
            *v = sciter::value(d);
            return true;
        }
        case kDate: {
            uint64_t ticks;
            if (!r.u64(&ticks)) return false;
            *v = sciter::value::make_date(int64_t(ticks));
            return true;
        }
        case kString:
        case kError: {
            std::string s;
            if (!r.str(&s)) return false;
            *v = tag == kString ? sciter::value(std::move(s)) : sciter::value::make_error(s);
            return true;
        }
        case kArray: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left()) return false;  // every element takes at least one byte
            // Grown as items arrive, never sized from the announced count.
            sciter::value::array_t items;
            for (uint32_t i = 0; i < n; ++i) {
                // The slot is added first and filled in place; a failed element discards the whole
                // local array.
                items.emplace_back();
                if (!readValue(r, &items.back(), resolve, depth + 1)) return false;
            }
            *v = sciter::value::make_array(std::move(items));
            return true;
        }
        case kMap: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left() / 5) return false;  // a key's length and a value's tag at least
            // Keys are looked up by hash; a repeated key replaces the earlier value in its place.
            sciter::value::map_t items;
            std::unordered_map<std::string, size_t> where;
            for (uint32_t i = 0; i < n; ++i) {
                std::string key;
                sciter::value item;
                // str() has already charged the key's text once; this charge covers the second
                // copy, kept in the index, and its node.
                if (!r.str(&key) || !r.charge(key.size() + sizeof(std::string) + 2 * sizeof(void*)) ||
                    !readValue(r, &item, resolve, depth + 1))
                    return false;
                // For keys a, b, a the third insert finds a at 0 and overwrites that value,
                // leaving two entries in the order a, b.
                const auto [at, added] = where.emplace(key, items.size());
                if (added)
                    items.emplace_back(std::move(key), std::move(item));
                else
                    items[at->second].second = std::move(item);
            }
            *v = sciter::value::make_map(std::move(items));
            return true;
        }
        case kAsset: {
            AssetInfo info;
            if (!readAssetInfo(r, &info)) return false;
            // Only the handle is used; the names are read to move past them. A handle that does
            // not resolve gives undefined, not a failure.
            som_asset_t* a = resolve ? resolve(info.handle) : nullptr;
            *v = a ? sciter::value::wrap_asset(a) : sciter::value();
            return true;
        }
        default:
            // An unknown tag has no known length, so nothing after it could be read either.
            return false;
    }
}

}  // namespace cvn::uikit::wire
