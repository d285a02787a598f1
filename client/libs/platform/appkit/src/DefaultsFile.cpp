#include "cvn_platform_appkit/DefaultsFile.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace cvn::appkit {

std::optional<DefaultsValues> parseDefaultsFile(const std::string& text) {
    // RapidJSON's default reader recurses once per nesting level: refuse deep nesting before parsing.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > 64) return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject()) return std::nullopt;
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
