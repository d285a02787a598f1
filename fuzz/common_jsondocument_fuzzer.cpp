// Arbitrary bytes through the reader of outside JSON, with the default depth limit and a small one: a document it
// gives back never nests deeper than its limit, a refusal leaves nothing behind, and the two limits agree on every
// document no deeper than the smaller one.
#include "cvn_common/JSON/Document.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kSmallDepth = 4;

void check(bool condition) {
    if (!condition) std::abort();
}

// The nesting of a document, the root container counting as 1, walked with a stack of our own.
uint32_t depthOf(const rapidjson::Value& root) {
    uint32_t deepest = 0;
    std::vector<std::pair<const rapidjson::Value*, uint32_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, above] = pending.back();
        pending.pop_back();
        if (!value->IsObject() && !value->IsArray()) continue;
        const uint32_t depth = above + 1;
        if (depth > deepest) deepest = depth;
        if (value->IsObject()) {
            for (const auto& member : value->GetObject()) pending.push_back({&member.value, depth});
        } else {
            for (const auto& element : value->GetArray()) pending.push_back({&element, depth});
        }
    }
    return deepest;
}

// RapidJSON's own comparison finds members by name, which a repeated key defeats; the written text does not.
std::string written(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void checkRefusal(const JSON::DocumentResult& result, const rapidjson::Document& document, std::string_view text) {
    check(document.HasParseError() && document.IsNull());
    check(!result.message().empty());
    check(result.offset() <= text.size());
    if (result.tooDeep()) check(text[result.offset()] == '[' || text[result.offset()] == '{');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document document;
    const JSON::DocumentResult result = JSON::parseDocument(text, document);
    rapidjson::Document small;
    const JSON::DocumentResult smallResult = JSON::parseDocument(text, small, kSmallDepth);
    if (!result) {
        checkRefusal(result, document, text);
        checkRefusal(smallResult, small, text);
        // Refused at the larger limit, so at the smaller one no later.
        check(smallResult.offset() <= result.offset());
        return 0;
    }
    check(!document.HasParseError());
    const uint32_t depth = depthOf(document);
    check(depth <= JSON::kMaxDocumentDepth);
    if (depth <= kSmallDepth) {
        check(bool(smallResult) && written(small) == written(document));
    } else {
        check(!smallResult && smallResult.tooDeep());
        checkRefusal(smallResult, small, text);
    }
    return 0;
}
