#pragma once

#include "Preferences/Record/Preferences.h"

#include <array>
#include <string>

namespace Application {

// A secret-bearing field: kept in the secure store under its account name, never in the document.
struct SecretFieldRef {
    const char* account;  // "section.field"
    const char* section;
    const char* field;
    std::string& (*in)(Preferences&);
};

const std::array<SecretFieldRef, 5>& secretFields();

// What reading a document found, for the controller: the record, whether the text was unusable (not JSON, or a
// value of a wrong kind), and which secret-bearing keys the document itself held.
struct DocumentRead {
    Preferences prefs;
    bool unreadable = false;
    std::array<bool, 5> secretInDocument{};
};

DocumentRead readDocument(const std::string& text);

}  // namespace Application
