#pragma once

// The bridge between the UI process and the web-process extension: length-prefixed frames on a Unix socket, each
// a request from a page's script or the reply to it. The UI process treats everything it reads as untrusted: the
// reader checks every length against what is left and nests values at most kMaxDepth deep.

#include "cvn_platform_uikit/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::uikit::wire {

inline constexpr uint32_t kMaxFrame = 64u << 20;
inline constexpr int kMaxDepth = 64;
// What one frame may decode to, counted as the values' own size plus their text: a frame of many tiny values
// would otherwise cost the UI process a hundred times its length.
inline constexpr size_t kMaxDecoded = 64u << 20;

// Requests, by their first byte.
enum Op : uint8_t {
    kGlobalNames = 'N',  // -> array of strings
    kGlobal = 'G',       // name -> asset or undefined
    kCall = 'C',         // handle, method, array of arguments -> value
    kGet = 'P',          // handle, property -> value
    kSet = 'S',          // handle, property, value -> boolean
    kReset = 'R',        // the page's document was replaced -> undefined
    kDiagnostic = 'D',   // subsystem, severity, text; no reply
    kVideoSlot = 'V',    // element id -> true with the descriptor of its frame slot, or null
    kHeld = 'H',         // handle -> the asset the page holds under it, or undefined
    kLetGo = 'L',        // handle, how many hand-overs of it the page lets go; no reply
};

// Value tags.
enum Tag : uint8_t {
    kUndefined = 'u',
    kNull = 'n',
    kBool = 'b',
    kInt = 'i',
    kInt64 = 'l',
    kFloat = 'd',
    kString = 's',
    kError = 'e',
    kArray = 'a',
    kMap = 'm',
    kAsset = 'h',
    kDate = 't',  // 100-nanosecond ticks since 1601-01-01 UTC, signed 64 bits
};

// A page's Date counts milliseconds since 1970-01-01 UTC, the kit's date 100-nanosecond ticks since 1601-01-01 UTC.
// Every tick count has its millisecond (floored); a page's time that ticks cannot hold (not a number, or a year
// beyond about 30,000) has no date and gives false.
int64_t dateMilliseconds(int64_t ticks);
bool dateTicks(double milliseconds, int64_t* ticks);

class Writer {
public:
    void u8(uint8_t v) { m_out.push_back(v); }
    void u32(uint32_t v);
    void u64(uint64_t v);
    void f64(double v);
    void str(std::string_view s);
    std::vector<uint8_t>& bytes() { return m_out; }
    // Prefixes the frame length.
    std::vector<uint8_t> frame() const;

private:
    std::vector<uint8_t> m_out;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size, size_t budget = kMaxDecoded)
        : m_p(data), m_end(data + size), m_budget(budget) {}
    bool u8(uint8_t* v);
    bool u32(uint32_t* v);
    bool u64(uint64_t* v);
    bool f64(double* v);
    // Charges the text to the budget.
    bool str(std::string* s);
    size_t left() const { return size_t(m_end - m_p); }
    // Takes bytes of decoded size from the frame's budget; false once it is spent.
    bool charge(size_t bytes);

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
    size_t m_budget;
};

// An asset as a page sees it: a handle and its class description.
struct AssetInfo {
    uint64_t handle = 0;
    std::string className;
    std::vector<std::string> methods;
    std::vector<std::pair<std::string, bool>> properties;  // name, writable
};

void writeAssetInfo(Writer& w, const AssetInfo& info);
bool readAssetInfo(Reader& r, AssetInfo* info);

// sciter::value <-> wire. Assets go through the hooks: describe gives a handle and class (false writes null);
// resolve turns a handle back into an asset (null gives undefined).
void writeValue(Writer& w, const sciter::value& v, const std::function<bool(som_asset_t*, AssetInfo*)>& describe);
bool readValue(Reader& r, sciter::value* v, const std::function<som_asset_t*(uint64_t)>& resolve, int depth = 0);

}  // namespace cvn::uikit::wire
