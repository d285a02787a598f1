#pragma once

#include <string>

namespace Screen {

class ICobrandController {
public:
    // The site the client was branded from; "main" and the current site change nothing.
    virtual void setOriginalSite(const std::string& site) = 0;

protected:
    ~ICobrandController() = default;
};

}  // namespace Screen
