#pragma once

#include <string>
#include <utility>
#include <vector>

namespace UI {

// What a page asked for, as the kit hands it over (texts in UTF-8); the type is the kit's request type
// (1 GET, 2 POST, others).
struct PageHttpRequest {
    std::string url;
    unsigned type = 1;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string data;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the loader sends for it.
struct LoaderHttpRequest {
    std::string url;
    bool post = false;
    std::string body;
    std::string contentType;
};

// GET parameters join the URL; POST sends its parameters as a form, else its data with the page's exact
// "Content-Type" (a form type when none); a POST with nothing and every other method are fetched with GET.
LoaderHttpRequest translatePageRequest(const PageHttpRequest& page);

}  // namespace UI
