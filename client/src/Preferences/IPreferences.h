#pragma once

#include <string>

namespace Application {

// The few preferences that the command line and the translations read and write: the "name", "email" and "lang"
// members of the "general" section. Main thread only. Writing changes memory only; saving is the store's business.
class IPreferences {
public:
    virtual std::string getGeneralName() const = 0;
    virtual std::string getGeneralEmail() const = 0;
    virtual std::string getGeneralLang() const = 0;
    virtual void setGeneralLang(const std::string& code) = 0;

protected:
    ~IPreferences() = default;
};

}  // namespace Application
