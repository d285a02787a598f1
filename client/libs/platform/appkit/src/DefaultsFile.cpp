#include "cvn_platform_appkit/DefaultsFile.h"

#include "cvn_common/JSON/Document.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>

namespace cvn::appkit {

namespace {

// The file holds one flat object; nesting this deep is no file of ours.
constexpr uint32_t kMaxDepth = 64;

}  // namespace

std::optional<DefaultsValues> parseDefaultsFile(const std::string& text) {
    rapidjson::Document document;
    if (!JSON::parseDocument(text, document, kMaxDepth) || !document.IsObject()) return std::nullopt;
    DefaultsValues values;
    // Through a const value: RapidJSON's mutable member iterators compare ambiguously under C++20.
    const rapidjson::Value& root = document;
    for (const auto& member : root.GetObject()) {
        std::string key(member.name.GetString(), member.name.GetStringLength());
        if (values.count(key)) continue;  // the first of a repeated key
        if (member.value.IsString()) {
            values.emplace(std::move(key), std::string(member.value.GetString(), member.value.GetStringLength()));
        } else if (member.value.IsInt64()) {
            values.emplace(std::move(key), member.value.GetInt64());
        }
    }
    return values;
}

std::string writeDefaultsFile(const DefaultsValues& values) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : values) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        if (std::holds_alternative<std::string>(value)) {
            const std::string& s = std::get<std::string>(value);
            writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
        } else {
            writer.Int64(std::get<int64_t>(value));
        }
    }
    writer.EndObject();
    buffer.Put('\n');
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace cvn::appkit
