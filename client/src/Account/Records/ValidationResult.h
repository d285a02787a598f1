#pragma once

#include <string>
#include <vector>

namespace Validation {

// What a check of a form found wrong, per input field; the messages are already translated.
struct Result {
    struct FieldError {
        std::string field;
        std::string message;
    };

    Result() = default;
    // An invalid result with the message under the field "_summary": a failure that belongs to no single field.
    static Result fromMessage(const std::string& message) {
        Result r;
        r.addError("_summary", message);
        return r;
    }

    void addError(const std::string& field, const std::string& message) {
        errors.push_back({field, message});
        valid = false;
    }

    bool valid = true;
    std::vector<FieldError> errors;
};

}  // namespace Validation
