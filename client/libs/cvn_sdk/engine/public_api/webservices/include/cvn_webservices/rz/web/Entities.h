#pragma once

#include "cvn_common/Exception.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace rz::web {

// The raw outcome of one web-service call. Filled on the request's io thread, then handed on whole.
class string_entity : public Printable {
public:
    string_entity() = default;
    string_entity(const string_entity&) = delete;
    string_entity& operator=(const string_entity&) = delete;
    ~string_entity() override;

    // Writes the body text and nothing else.
    std::ostream& printOn(std::ostream& os) const override;
    virtual bool valid();
    virtual void update();
    virtual const std::string& get_string() const;

    // Copies failure, status and text only; a derived part of this entity stays as it was.
    string_entity& copy_from(const string_entity& other);

    // 0 success, 1 failure with an HTTP status (or a body that is not text), 2 failure without a usable answer.
    int32_t failure = 0;
    // The HTTP status, or the failure code of a failed request.
    int32_t status = 0;
    std::string text;
};

// A string entity whose text is parsed as JSON on demand.
class json_entity : public string_entity {
public:
    json_entity();
    ~json_entity() override;

    // True when the text is not empty and parses as one JSON value (JSON::parseDocument: nested at most 512 deep).
    bool valid() override;
    // Parses the text into the document unless it already holds an object; a text that is not an object is
    // parsed again on every call. The document lives as long as the entity.
    virtual rapidjson::Document& get_json() const;

protected:
    mutable rapidjson::Document document;
};

// A JSON entity with the service's status members.
class data_entity : public json_entity {
public:
    data_entity() = default;
    ~data_entity() override;

    // Reads "retcode", and when it is not 0 also "error" and "error_description", from the document.
    void update() override;

    int32_t retcode = 0;
    std::string errorName;
    std::string errorDescription;
};

}  // namespace rz::web
