#include "cvn_webservices/rz/web/Entities.h"

#include "cvn_common/JSON/Document.h"

#include <cstdint>
#include <ostream>

namespace rz::web {

namespace {

// A "retcode" that is not a 32-bit integer is never taken for success.
constexpr int32_t kUnreadableRetcode = -1;

int32_t readRetcode(const rapidjson::Value& value) {
    if (value.IsInt()) return value.GetInt();
    return kUnreadableRetcode;
}

}  // namespace

string_entity::~string_entity() = default;

std::ostream& string_entity::printOn(std::ostream& os) const { return os << text; }

bool string_entity::valid() { return !text.empty(); }

void string_entity::update() {}

const std::string& string_entity::get_string() const { return text; }

string_entity& string_entity::copy_from(const string_entity& other) {
    failure = other.failure;
    status = other.status;
    text = other.text;
    return *this;
}

json_entity::json_entity() : document(nullptr, 1024) {}

json_entity::~json_entity() = default;

bool json_entity::valid() {
    if (text.empty()) return false;
    return !get_json().HasParseError();
}

rapidjson::Document& json_entity::get_json() const {
    if (!document.IsObject()) {
        const std::string& body = get_string();
        JSON::parseDocument(body, document);
    }
    return document;
}

data_entity::~data_entity() = default;

void data_entity::update() {
    const rapidjson::Document& doc = get_json();
    retcode = 0;
    if (doc.HasParseError() || !doc.IsObject()) return;
    const auto code = doc.FindMember("retcode");
    if (code != doc.MemberEnd()) retcode = readRetcode(code->value);
    if (retcode == 0) return;
    const auto error = doc.FindMember("error");
    if (error == doc.MemberEnd()) return;
    if (error->value.IsString()) errorName = error->value.GetString();
    const auto description = doc.FindMember("error_description");
    if (description != doc.MemberEnd() && description->value.IsString())
        errorDescription = description->value.GetString();
}

}  // namespace rz::web
